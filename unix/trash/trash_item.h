// Moving one entry into a trash folder: its info file written first, the
// entry renamed after, each step undone when the next fails.
#ifndef BINIT_UNIX_TRASH_TRASH_ITEM_H
#define BINIT_UNIX_TRASH_TRASH_ITEM_H

#include <time.h>

#include <string>

#include "unix/trash/trash.h"
#include "unix/trash/trash_dir.h"

// One entry on its way into a trash folder: its info file created under a
// free name and written, the entry itself not yet moved. Moving is three
// steps so that a request can make the info files of many entries durable
// at once, before any of those entries moves:
//   PrepareMove each entry of a batch;
//   MakeInfoDurable on the batch (an fdatasync of each info file and an
//   fsync of each info/ in it, made at once from several threads);
//   CommitMove each whose `durable` is set, AbandonMove the others.
// A pending move that is neither committed nor abandoned leaves an info
// file that refers to nothing: the driver must do one or the other.
// A move holds its info file open from its write to its sync (see
// infoFile), so it can be moved but not copied.
struct PendingMove {
    PendingMove() = default;
    PendingMove(PendingMove&& other) noexcept;
    PendingMove& operator=(PendingMove&& other) noexcept;
    PendingMove(const PendingMove&) = delete;
    PendingMove& operator=(const PendingMove&) = delete;
    ~PendingMove();

    TrashDir* trash = nullptr;
    std::string name;       // the entry, in the folder it is moved from
    std::string info;       // the info file's text
    unsigned attempt = 0;   // the free name's attempt number
    std::string candidate;  // its name in files/
    FileId infoId;          // the info file made, to know it again, with its
    struct timespec infoTime = {};  // modification time
    struct timespec madeAt = {};    // CLOCK_MONOTONIC, when it was written
    int prepared = 0;               // the info file is there
    int durable = 0;                // and is durable: the entry may move
    // The info file, open from its write until its sync closes it, so that
    // the sync needs no open of its own: -1 when closed, or when the
    // request keeps as many open as its open-file limit allows (the sync
    // then opens it by name), or when its trash is not made durable.
    int infoFile = -1;
};

// Closes the info file `move` holds open, if any. Returns 0 with errno set
// when the close fails (on some file systems it reports a failed write);
// the descriptor is released either way.
int CloseInfoFile(PendingMove* move);

// Prepares `move` of the entry `name` into `trash`, recorded as coming from
// `original`, deleted at `date`: a free name found, its info file created
// with O_EXCL and written. An info file met on the way that refers to
// nothing (see ClearPhantom) is removed and its name reused. Returns 0,
// no info file of it left, with the reason in the user's words.
int PrepareMove(TrashDir* trash, const std::string& name,
                const std::string& original, const std::string& date,
                PendingMove* move, std::string* reason);

// Moves the entry of the durable `move` from the folder open as `folderFd`
// into files/ under its name, without replacing anything. Where that name
// has been taken in files/ since, or the move waited so long that another
// request could take its info file for one that refers to nothing, a new
// name is prepared and made durable alone. Returns 1 when the entry is
// there with its info file. Returns 0, the entry in place and its info
// file removed, with `error` (the rename's errno, or 0 when no info file
// could be made durable) and the reason in the user's words.
int CommitMove(PendingMove* move, int folderFd, int* error,
               std::string* reason);

// Removes the info file of a prepared move that will not be committed.
void AbandonMove(PendingMove* move);

// PrepareMove, MakeInfoDurable and CommitMove for one entry. Returns what
// CommitMove returns, and the same on a failure before it.
int MoveToTrash(TrashDir* trash, int folderFd, const std::string& name,
                const std::string& original, const std::string& date,
                int* error, std::string* reason, std::string* movedAs);

// Puts the entry `movedAs` of `trash` back as `name` in `folderFd`, where
// MoveToTrash took it from, and removes its info file. Returns 0, both
// left as they are, when the rename back fails.
int MoveBack(TrashDir* trash, const std::string& movedAs, int folderFd,
             const std::string& name);

#endif  // BINIT_UNIX_TRASH_TRASH_ITEM_H
