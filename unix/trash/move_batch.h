// Batches of entries on their way into the trash: their info files made
// durable together, before any of them moves.
#ifndef BINIT_UNIX_TRASH_MOVE_BATCH_H
#define BINIT_UNIX_TRASH_MOVE_BATCH_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"

// Entries of one folder on their way into the trash, in batches: each
// entry prepared as it comes, and once the batch is full (or the folder
// is left, or the request ends) the batch's info files made durable at
// once and its entries moved. On one thread a batch starts at kFirstBatch
// entries and doubles after each flush up to kLargestBatch; in a pool it
// is what was written while the batch before synced, up to kLargestBatch.
// So the first entries move soon, and one syncfs (about 4 ms, and some
// 25 us an info file, on ext4 and xfs) is spread over thousands of
// entries.
struct MoveBatch {
    std::vector<PendingMove> moves;
    std::vector<size_t> tags;  // the driver's mark of each move
    int folderFd = -1;         // the folder all of them are in; not owned
    size_t limit = 0;          // 0: kFirstBatch
    // The batch before, its info files being synced while this one is
    // prepared; moved when this one is full or flushed.
    std::vector<PendingMove> syncing;
    std::vector<size_t> syncingTags;
    InfoSync sync;
};
const size_t kFirstBatch = 64;
const size_t kLargestBatch = 8192;

// Adds `move`, prepared by PrepareMove (on any thread) for an entry of the
// folder open as `folderFd`, to `batch`, marked `tag`.
void AddPrepared(MoveBatch* batch, int folderFd, PendingMove&& move,
                 size_t tag);

// 1 when `batch` holds as many entries as it takes.
int BatchFull(const MoveBatch& batch);

// What became of one entry of a flushed batch: `moved` 1 when it is in
// the trash with its info file, under the name `movedAs` in files/, else
// `error` and `reason` as CommitMove gives them.
typedef std::function<void(size_t tag, int moved, int error,
                           const std::string& reason,
                           const std::string& movedAs)>
    MoveDone;

// Called before each entry of a batch moves: 0 when it must not (its plan
// changed since it was prepared); it is then abandoned and reported with
// `moved` 0, `error` -1.
typedef std::function<int(size_t tag)> MoveStill;

// For a full batch (or, where others prepare, whatever batch is ready,
// even none): waits for the sync of the batch before it, starts the sync of
// this one and leaves it pending, then moves the entries of the batch
// before; so one batch is synced while the one before moves and the next
// is prepared.
void PassBatch(MoveBatch* batch, const MoveStill& still, const MoveDone& done);

// Waits for the sync PassBatch started, if it is still running, without
// moving anything: what is added to the batch after it returns is synced
// next, as soon as PassBatch is called.
void AwaitBatchSync(MoveBatch* batch);

// Makes the info files of every pending entry of `batch` durable and
// moves them, calling `done` for each in the order they were added; with
// `commit` 0 (a stop asked for), abandons them instead, each reported with
// reason "stopped". Leaves the batch empty for the next folder. Never
// fails itself: each entry that could not go is reported through `done`.
void FlushBatch(MoveBatch* batch, int commit, const MoveStill& still,
                const MoveDone& done);

#endif  // BINIT_UNIX_TRASH_MOVE_BATCH_H
