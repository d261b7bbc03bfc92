// The pool of threads of one folder's move: preparing threads write info
// files and hand them over; the request's own thread makes each batch
// durable and renames its entries, each after one more look for mounts.
#include "unix/trash/pool.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "unix/trash/move_batch.h"
#include "unix/trash/stop_signals.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_text.h"

namespace {

// An entry whose info file one thread of the pool wrote, on its way to
// the thread that moves it.
struct Prepared {
    PendingMove move;
    size_t index = 0;
};

// What the threads moving one folder's entries share: the next entry to
// take, the counts, the entries left to the request's own thread, and the
// hand-over of prepared entries to that thread, which alone renames them.
// Creating an info file locks info/, and a rename between two folders
// locks the source, files/ and the file system's rename mutex: with one
// thread renaming while the others write info files, the renames never
// wait for a creation, nor a creation for a rename (threads that each did
// both spent half their time spinning on those locks). The threads that
// write info files share info/'s lock, and write and close their files
// outside it; every thread takes `lock` briefly for each entry, to look at
// the mount table.
struct Pool {
    const std::vector<size_t>* work = nullptr;
    std::atomic<size_t> next{0};
    std::atomic<size_t> went{0};
    std::atomic<size_t> vanished{0};
    std::mutex lock;  // every call of a hook, and `later`
    std::vector<Later> later;
    std::mutex handLock;             // the members below
    std::condition_variable handed;  // `ready` grew, or a preparer ended
    std::condition_variable room;    // `held` went down
    std::vector<Prepared> ready;
    size_t held = 0;         // info files written whose entries wait
    size_t reserved = 0;     // room taken for info files being written
    unsigned preparing = 0;  // threads still preparing
};

// Entries a preparing thread hands over at once, and the most entries
// whose info files are written and that wait to move: two batches, as a
// request on one thread holds (the batch being synced and the one being
// prepared), so that a kill leaves no more info files behind.
const size_t kHandOver = 32;
const size_t kMostHeld = 2 * kLargestBatch;
// How long a waiting thread sleeps before it looks for a stop again: a
// signal handler cannot wake it.
const std::chrono::milliseconds kStopLook(20);

// One thread of the pool: what it prepares with, and for the thread that
// moves, its batch: the batch's info files are made durable at once, and
// only then are its entries renamed, each after one more look at the
// mount table.
struct Worker {
    const PoolWork* work = nullptr;
    const PoolHooks* hooks = nullptr;
    Pool* pool = nullptr;
    MoveBatch batch;
};

// Leaves the entry at `index` to the request's own thread, for `kind`.
void Leave(Worker* worker, size_t index, Later::Kind kind, int error = 0,
           const std::string& why = "") {
    Later later;
    later.kind = kind;
    later.index = index;
    later.error = error;
    later.why = why;
    std::lock_guard<std::mutex> held(worker->pool->lock);
    worker->pool->later.push_back(later);
}

// 1 when the entry `index` may still go whole: no stop asked for, and
// nothing found to stay below it in the mount table as last polled, or
// with `poll` polled now. The poll after each rename (in `went`) finds a
// mount made since the poll before, whether before or after this rename:
// one poll a rename keeps both, and one more a batch, after its sync.
int StillGoes(Worker* worker, size_t index, int poll) {
    if (StopRequested()) return 0;
    std::lock_guard<std::mutex> held(worker->pool->lock);
    return worker->hooks->stillGoes(index, poll);
}

// What became of the entry `index` of a batch that was flushed.
void Done(Worker* worker, size_t index, int moved, int error,
          const std::string& why, const std::string& movedAs) {
    Pool* pool = worker->pool;
    if (moved) {
        std::lock_guard<std::mutex> held(pool->lock);
        if (!worker->hooks->went(index, movedAs)) {
            Later later;
            later.kind = Later::kMovedBack;
            later.index = index;
            pool->later.push_back(later);
            return;
        }
        ++pool->went;
        return;
    }
    // Held back by a stop, or by a mount made since: a stop ends the run,
    // and the request's own thread decides what the mount keeps.
    if (error == -1 || why == "stopped") {
        if (!StopRequested()) Leave(worker, index, Later::kAgain);
        return;
    }
    if (error == ENOENT) {
        ++pool->vanished;
        return;
    }
    Leave(worker, index, Later::kFailed, error, why);
}

// Writes the info file of the entry at `index` into `move`. Returns 0
// when it cannot go whole now, the entry then left to the request's own
// thread and no info file of it left.
int PrepareEntry(Worker* worker, size_t index, PendingMove* move) {
    if (worker->hooks->ahead) {
        std::lock_guard<std::mutex> held(worker->pool->lock);
        if (worker->hooks->ahead(index, move)) {
            if (worker->hooks->stillGoes(index, 0)) return 1;
            AbandonMove(move);
            Later later;
            later.index = index;
            worker->pool->later.push_back(later);
            return 0;
        }
    }
    {
        // The table as last polled: a mount made since is found by the
        // poll before the rename, and the info file then removed.
        std::lock_guard<std::mutex> held(worker->pool->lock);
        if (!worker->hooks->stillGoes(index, 0)) {
            Later later;
            later.index = index;
            worker->pool->later.push_back(later);
            return 0;
        }
    }
    std::string original;
    if (!worker->hooks->origin(index, &original)) {
        Leave(worker, index, Later::kAgain);
        return 0;
    }
    std::string why;
    if (!PrepareMove(worker->work->trash, worker->work->listing->Name(index),
                     original, worker->work->date->OfRequest(), move, &why)) {
        // An info file that could not be made for want of descriptors
        // while other threads hold theirs is tried again by the request's
        // own thread; any other failure is said there as it is.
        const int error = errno;
        Leave(
            worker, index,
            error == EMFILE || error == ENFILE ? Later::kAgain : Later::kFailed,
            0, why);
        return 0;
    }
    return 1;
}

// The batch's two steps for `worker`, reported through Done.
MoveStill StillFor(Worker* worker) {
    return
        [worker](size_t tag, int poll) { return StillGoes(worker, tag, poll); };
}
MoveDone DoneFor(Worker* worker, size_t* finished) {
    return
        [worker, finished](size_t tag, int moved, int error,
                           const std::string& why, const std::string& movedAs) {
            ++*finished;
            Done(worker, tag, moved, error, why, movedAs);
        };
}

// Redraws the progress line with what went so far, on the request's own
// thread.
void ShowPoolProgress(Worker* worker) {
    std::lock_guard<std::mutex> held(worker->pool->lock);
    worker->hooks->progress(worker->pool->went);
}

// The same for the renaming thread of a pool, which gives back the room
// of what it finished every hand-over's worth, and shows the progress
// then: the preparing threads need not wait for the whole batch to be
// renamed, nor the progress line and dialog (its opening, its updates)
// for a batch of thousands.
MoveDone ReleasingDoneFor(Worker* worker, size_t* finished) {
    return
        [worker, finished](size_t tag, int moved, int error,
                           const std::string& why, const std::string& movedAs) {
            Done(worker, tag, moved, error, why, movedAs);
            if (++*finished < kHandOver) return;
            Pool* pool = worker->pool;
            {
                std::lock_guard<std::mutex> held(pool->handLock);
                pool->held -= *finished;
                *finished = 0;
                pool->room.notify_all();
            }
            ShowPoolProgress(worker);
        };
}

// Prepares and moves the pool's work on the request's own thread alone,
// until there is none or a stop is asked for; then moves what its batch
// holds, or on a stop abandons it.
void MoveAlone(Worker* worker) {
    Pool* pool = worker->pool;
    size_t finished = 0;
    while (!StopRequested()) {
        const size_t at = pool->next.fetch_add(1);
        if (at >= pool->work->size()) break;
        const size_t index = (*pool->work)[at];
        PendingMove move;
        if (PrepareEntry(worker, index, &move)) {
            AddPrepared(&worker->batch, worker->work->folderFd, std::move(move),
                        index);
            if (BatchFull(worker->batch)) {
                PassBatch(&worker->batch, StillFor(worker),
                          DoneFor(worker, &finished));
            }
        }
        ShowPoolProgress(worker);
    }
    FlushBatch(&worker->batch, !StopRequested(), StillFor(worker),
               DoneFor(worker, &finished));
}

// Waits until a preparing thread may write the info files of one more
// hand-over, or a stop is asked for, and reserves room for them: every
// info file written whose entry waits to move is counted beforehand, so
// that they never number more than kMostHeld.
void Reserve(Pool* pool) {
    std::unique_lock<std::mutex> held(pool->handLock);
    while (pool->held + pool->reserved + kHandOver > kMostHeld &&
           !StopRequested()) {
        pool->room.wait_for(held, kStopLook);
    }
    pool->reserved += kHandOver;
}

// Hands `chunk` over to the thread that moves, in place of the room
// reserved for it.
void Hand(Pool* pool, std::vector<Prepared>* chunk) {
    std::lock_guard<std::mutex> held(pool->handLock);
    pool->held += chunk->size();
    pool->reserved -= kHandOver;
    for (Prepared& prepared : *chunk) {
        pool->ready.push_back(std::move(prepared));
    }
    chunk->clear();
    pool->handed.notify_one();
}

// One preparing thread: writes the info files of the entries it takes
// until there are none or a stop is asked for, handing them over as it
// goes.
void PrepareForPool(Worker* worker) {
    Pool* pool = worker->pool;
    std::vector<Prepared> chunk;
    Reserve(pool);
    while (!StopRequested()) {
        const size_t at = pool->next.fetch_add(1);
        if (at >= pool->work->size()) break;
        Prepared prepared;
        prepared.index = (*pool->work)[at];
        if (!PrepareEntry(worker, prepared.index, &prepared.move)) continue;
        chunk.push_back(std::move(prepared));
        if (chunk.size() >= kHandOver) {
            Hand(pool, &chunk);
            Reserve(pool);
        }
    }
    Hand(pool, &chunk);
    std::lock_guard<std::mutex> held(pool->handLock);
    --pool->preparing;
    pool->handed.notify_one();
}

// The request's own thread while others prepare: takes what they hand
// over into its batch and moves each batch once its info files are
// durable, until every preparing thread has ended. On a stop it moves
// nothing more and abandons every entry handed over.
void MoveHanded(Worker* worker) {
    Pool* pool = worker->pool;
    size_t finished = 0;
    std::vector<Prepared> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(pool->handLock);
            pool->held -= finished;
            if (finished) pool->room.notify_all();
            finished = 0;
            // kFirstBatch info files are waited for, or the end, or a
            // stop: a batch passed empty while the one before syncs would
            // leave the renames after that sync with nothing syncing
            // behind them.
            while (pool->ready.size() < kFirstBatch && pool->preparing > 0 &&
                   !StopRequested()) {
                pool->handed.wait_for(held, kStopLook);
            }
            if (StopRequested()) break;
            if (pool->ready.empty() && worker->batch.syncing.empty()) break;
        }
        // The next batch is taken once the one before is durable (the
        // renames of the one before that are done by then): it holds every
        // info file written meanwhile, up to kLargestBatch. So the syncs
        // are as few and as large as the renames allow: each commits a
        // journal (some 15 ms through a loop device), and renames slow
        // while one runs.
        AwaitBatchSync(&worker->batch);
        {
            std::lock_guard<std::mutex> held(pool->handLock);
            const size_t count = std::min(pool->ready.size(), kLargestBatch);
            if (count == pool->ready.size()) {
                taken.swap(pool->ready);
            } else {
                auto end = pool->ready.begin() + count;
                taken.assign(std::make_move_iterator(pool->ready.begin()),
                             std::make_move_iterator(end));
                pool->ready.erase(pool->ready.begin(), end);
            }
        }
        // Renamed in directory order, as on one thread: the threads that
        // prepared them handed them over in whatever order they ran.
        std::sort(taken.begin(), taken.end(),
                  [](const Prepared& one, const Prepared& other) {
                      return one.index < other.index;
                  });
        for (Prepared& prepared : taken) {
            AddPrepared(&worker->batch, worker->work->folderFd,
                        std::move(prepared.move), prepared.index);
        }
        taken.clear();
        PassBatch(&worker->batch, StillFor(worker),
                  ReleasingDoneFor(worker, &finished));
        ShowPoolProgress(worker);
    }
    FlushBatch(&worker->batch, !StopRequested(), StillFor(worker),
               ReleasingDoneFor(worker, &finished));
    // On a stop, what was handed over, and what the preparing threads hand
    // over as they end, never moves; at the end of the work there is none.
    std::unique_lock<std::mutex> held(pool->handLock);
    for (;;) {
        for (Prepared& prepared : pool->ready) {
            AbandonMove(&prepared.move);
            Done(worker, prepared.index, 0, 0, "stopped", "");
        }
        pool->ready.clear();
        if (pool->preparing == 0) break;
        pool->handed.wait_for(held, kStopLook);
    }
}

}  // namespace

PoolResult MoveWithPool(const PoolWork& work, const PoolHooks& hooks,
                        unsigned threads) {
    Pool pool;
    pool.work = work.indexes;
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back(new Worker);
        workers.back()->work = &work;
        workers.back()->hooks = &hooks;
        workers.back()->pool = &pool;
    }
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            std::lock_guard<std::mutex> held(pool.handLock);
            helpers.emplace_back(PrepareForPool, workers[i].get());
            ++pool.preparing;
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for still do the work
        }
    }
    if (helpers.empty()) {
        MoveAlone(workers[0].get());
    } else {
        MoveHanded(workers[0].get());
    }
    for (std::thread& helper : helpers) helper.join();
    PoolResult result;
    result.went = pool.went;
    result.vanished = pool.vanished;
    const std::vector<size_t>& indexes = *work.indexes;
    for (size_t at = pool.next.load(); at < indexes.size(); ++at) {
        Later untaken;
        untaken.index = indexes[at];
        pool.later.push_back(untaken);
    }
    std::sort(pool.later.begin(), pool.later.end());
    result.later.swap(pool.later);
    return result;
}
