// Batches of entries on their way into the trash: their info files made
// durable together, before any of them moves.
#ifndef BINIT_UNIX_TRASH_MOVE_BATCH_H
#define BINIT_UNIX_TRASH_MOVE_BATCH_H

#include <stddef.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"

// Entries of one folder on their way into the trash, in batches: each
// entry prepared as it comes, and once the batch is full (or the folder
// is left, or the request ends) the batch's info files made durable at
// once and its entries moved. On one thread a batch starts at kFirstBatch
// entries and doubles after each flush up to kLargestBatch, and closes
// kBatchTime after its first entry came whatever it holds; in a pool it
// is what was written while the batch before synced, up to kLargestBatch.
// So the first entries move soon, a sync is spread over a few hundred
// entries, and no more than the batch being synced and the one being
// prepared are ever written ahead of their renames: what a kill can leave
// behind, and what a stop waits for.
struct MoveBatch {
    std::vector<PendingMove> moves;
    std::vector<size_t> tags;       // the driver's mark of each move
    int folderFd = -1;              // the folder all of them are in; not owned
    size_t limit = 0;               // 0: kFirstBatch
    struct timespec openedAt = {};  // CLOCK_MONOTONIC, at its first entry
    // The batch before, its info files being synced while this one is
    // prepared; moved when this one is full or flushed.
    std::vector<PendingMove> syncing;
    std::vector<size_t> syncingTags;
    InfoSync sync;
};
const size_t kFirstBatch = 64;
const size_t kLargestBatch = 192;
const long kBatchTimeMs = 100;
// The most info files a request ever has written ahead of their renames,
// all threads together: two batches of a folder's move (the one being
// synced, the one being prepared) and those written ahead for the small
// folders of the runs to come (kMostAhead). A kill leaves no more that
// refer to nothing.
const size_t kMostAhead = 128;
const size_t kWindow = 2 * kLargestBatch + kMostAhead;
static_assert(kWindow <= 512, "a kill may leave at most 512 info files");

// Adds `move`, prepared by PrepareMove (on any thread) for an entry of the
// folder open as `folderFd`, to `batch`, marked `tag`.
void AddPrepared(MoveBatch* batch, int folderFd, PendingMove&& move,
                 size_t tag);

// 1 when `batch` holds as many entries as it takes, or its first came
// kBatchTimeMs ago.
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
// `moved` 0, `error` -1. `poll` is 1 for the first entry of a batch, whose
// sync may have taken long: the mount table is polled again then, once a
// batch; the renames after it are each followed by a poll of their own.
typedef std::function<int(size_t tag, int poll)> MoveStill;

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
