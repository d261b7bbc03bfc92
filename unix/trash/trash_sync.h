// Making a trash durable: the info files of a batch before their entries
// move, and files/ and info/ once at the end of a request.
#ifndef BINIT_UNIX_TRASH_TRASH_SYNC_H
#define BINIT_UNIX_TRASH_TRASH_SYNC_H

#include <stddef.h>

#include <string>
#include <thread>
#include <vector>

#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"

// Makes the info files of the prepared moves among `moves` (their data,
// and their names in info/) durable: an fdatasync of each and an fsync of
// each trash's info/, made at once from up to kSyncThreads threads, so
// that the file system commits them together; nothing else of the file
// system is waited for. Closes the info files the moves held open. Sets
// `durable` of each move whose own sync and whose info/ synced. Returns
// 0, with the reason, when a sync failed; the moves not durable must then
// be abandoned.
int MakeInfoDurable(PendingMove* moves, size_t count, std::string* reason);

// The syncs of MakeInfoDurable, run on a thread of their own while the
// request prepares the next batch: StartInfoSync, then FinishInfoSync
// before any of those entries moves, and nothing else touches those moves
// in between. The syncs go through the system-call table on the threads
// that make them.
struct InfoSync {
    std::thread worker;
    std::vector<TrashDir*> trashes;
    std::vector<int> folderErrors;  // each trash's info/: 0, or its errno
    std::vector<int> fileErrors;    // each move: 0, or its sync's errno
};

// How many threads at most make the syncs of one batch.
const unsigned kSyncThreads = 32;
// How many syncs of a batch a thread makes, at least, before another is
// started for them: a batch of a few entries is synced in turn.
const unsigned kSyncsPerThread = 8;

// Starts the syncs for the prepared moves among `moves`.
void StartInfoSync(PendingMove* moves, size_t count, InfoSync* sync);

// Waits for the syncs started for `moves` and sets `durable` of each move
// whose syncs succeeded. Returns what MakeInfoDurable returns.
int FinishInfoSync(PendingMove* moves, size_t count, InfoSync* sync,
                   std::string* reason);

// At the end of a request: files/ and info/ of every trash of `set` that
// took an entry fsynced, so that the renames into it are durable before
// the request says they went. Returns 0, with one reason a failed trash,
// when a sync failed: what went there may be lost at a power cut.
int SyncTrashes(TrashSet* set, std::vector<std::string>* reasons);

#endif  // BINIT_UNIX_TRASH_TRASH_SYNC_H
