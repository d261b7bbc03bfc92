// Moving the entries of one folder that go whole, on the request's own
// thread alone or with a pool of threads that write their info files
// while that thread renames them. The pool knows of the request only what
// its hooks answer.
#ifndef BINIT_UNIX_TRASH_POOL_H
#define BINIT_UNIX_TRASH_POOL_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "unix/trash/folder_listing.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_text.h"

// An entry the pool leaves to the request's own thread, and why.
struct Later {
    enum Kind { kAgain, kFailed, kMovedBack } kind = kAgain;
    size_t index = 0;
    int error = 0;
    std::string why;
    bool operator<(const Later& other) const { return index < other.index; }
};

// What the pool asks of the request, one thread at a time.
struct PoolHooks {
    // 1 when the entry at `index` may still go whole: nothing found to stay
    // at or below it; with `poll`, after a look for mounts made since.
    std::function<int(size_t index, int poll)> stillGoes;
    // The path the trash records the entry at `index` under. Returns 0
    // when it has none there; the entry is left to the request's thread.
    std::function<int(size_t index, std::string* original)> origin;
    // The entry at `index` went into the trash as `movedAs`. Returns 0
    // when it had to be put back (a mount made inside it meanwhile).
    std::function<int(size_t index, const std::string& movedAs)> went;
    // Takes into `move` the durable info file written ahead for the entry
    // at `index`. Returns 0 when there is none; may be empty.
    std::function<int(size_t index, PendingMove* move)> ahead;
    // `went` entries of the folder are in the trash so far.
    std::function<void(size_t went)> progress;
};

// The folder's entries that go whole: their indexes in `listing`, in
// order, the folder open as `folderFd`, and the trash they go to.
struct PoolWork {
    const std::vector<size_t>* indexes = nullptr;
    const Listing* listing = nullptr;
    int folderFd = -1;
    TrashDir* trash = nullptr;
    DeletionDate* date = nullptr;  // the request's
};

// What the pool did: the entries that went and that were gone before
// their turn, and those left to the request's own thread, in directory
// order, with those it never took (after a stop).
struct PoolResult {
    size_t went = 0;
    size_t vanished = 0;
    std::vector<Later> later;
};

// Moves `work` with `threads` threads, one of them the calling thread,
// which alone renames; with one, or when no other thread can be started,
// on the calling thread alone. A stop (StopRequested) ends it after the
// entries in hand.
PoolResult MoveWithPool(const PoolWork& work, const PoolHooks& hooks,
                        unsigned threads);

#endif  // BINIT_UNIX_TRASH_POOL_H
