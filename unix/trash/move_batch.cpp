// Batches of entries of one folder: prepared one by one, made durable
// together (on a thread, while the next batch is prepared), then moved
// one by one.
#include "unix/trash/move_batch.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"

#include <time.h>

#include <string>
#include <vector>

void AddPrepared(MoveBatch* batch, int folderFd, PendingMove&& move,
                 size_t tag) {
    batch->folderFd = folderFd;
    // A batch whose opening could not be timed closes by its count alone.
    if (batch->moves.empty() &&
        SysClockGettimeCall(CLOCK_MONOTONIC, &batch->openedAt) != 0) {
        batch->openedAt.tv_sec = -1;
    }
    batch->moves.push_back(std::move(move));
    batch->tags.push_back(tag);
}

int BatchFull(const MoveBatch& batch) {
    if (batch.moves.empty()) return 0;
    if (batch.moves.size() >= (batch.limit ? batch.limit : kFirstBatch)) {
        return 1;
    }
    struct timespec now;
    if (batch.openedAt.tv_sec < 0 ||
        SysClockGettimeCall(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    const long elapsedMs = (now.tv_sec - batch.openedAt.tv_sec) * 1000 +
                           (now.tv_nsec - batch.openedAt.tv_nsec) / 1000000;
    return elapsedMs >= kBatchTimeMs;
}

namespace {

// Moves (or with `commit` 0 abandons) each of `moves`, whose syncs are
// done, reporting each through `done`.
void CommitAll(std::vector<PendingMove>* moves, std::vector<size_t>* tags,
               int folderFd, int commit, const std::string& syncReason,
               const MoveStill& still, const MoveDone& done) {
    for (size_t at = 0; at < moves->size(); ++at) {
        PendingMove& move = (*moves)[at];
        if (commit && move.durable && !still((*tags)[at], at == 0)) {
            AbandonMove(&move);
            done((*tags)[at], 0, -1, "", "");
            continue;
        }
        if (!commit || !move.durable) {
            AbandonMove(&move);
            done((*tags)[at], 0, 0, commit ? syncReason : "stopped", "");
            continue;
        }
        int error = 0;
        std::string reason;
        const int moved = CommitMove(&move, folderFd, &error, &reason);
        done((*tags)[at], moved, error, reason, moved ? move.candidate : "");
    }
    moves->clear();
    tags->clear();
}

// The batch whose sync was started, synced and moved.
void FinishSyncing(MoveBatch* batch, int commit, const MoveStill& still,
                   const MoveDone& done) {
    if (batch->syncing.empty()) return;
    std::string reason;
    FinishInfoSync(batch->syncing.data(), batch->syncing.size(), &batch->sync,
                   &reason);
    CommitAll(&batch->syncing, &batch->syncingTags, batch->folderFd, commit,
              reason, still, done);
}

void Grow(MoveBatch* batch) {
    const size_t limit = batch->limit ? batch->limit : kFirstBatch;
    batch->limit = limit * 2 > kLargestBatch ? kLargestBatch : limit * 2;
}

}  // namespace

void PassBatch(MoveBatch* batch, const MoveStill& still, const MoveDone& done) {
    // The batch before is moved while this one's info files are synced:
    // its own sync is waited for first, and this one's started.
    std::vector<PendingMove> synced;
    std::vector<size_t> syncedTags;
    std::string reason;
    if (!batch->syncing.empty()) {
        FinishInfoSync(batch->syncing.data(), batch->syncing.size(),
                       &batch->sync, &reason);
        synced.swap(batch->syncing);
        syncedTags.swap(batch->syncingTags);
    }
    batch->syncing.swap(batch->moves);
    batch->syncingTags.swap(batch->tags);
    StartInfoSync(batch->syncing.data(), batch->syncing.size(), &batch->sync);
    CommitAll(&synced, &syncedTags, batch->folderFd, 1, reason, still, done);
    Grow(batch);
}

void AwaitBatchSync(MoveBatch* batch) {
    if (batch->sync.worker.joinable()) batch->sync.worker.join();
}

void FlushBatch(MoveBatch* batch, int commit, const MoveStill& still,
                const MoveDone& done) {
    if (batch->moves.empty() && batch->syncing.empty()) return;
    FinishSyncing(batch, commit, still, done);
    std::string reason;
    if (commit) {
        MakeInfoDurable(batch->moves.data(), batch->moves.size(), &reason);
    }
    CommitAll(&batch->moves, &batch->tags, batch->folderFd, commit, reason,
              still, done);
    batch->folderFd = -1;
    Grow(batch);
}
