// Batches of entries of one folder: prepared one by one, made durable
// together, then moved one by one.
#include <string>

#include "platform/posix/trash/trash_parts.h"

int AddToBatch(MoveBatch* batch, TrashDir* trash, int folderFd,
               const std::string& name, const std::string& original,
               const std::string& date, size_t tag, std::string* reason) {
    PendingMove move;
    if (!PrepareMove(trash, name, original, date, &move, reason)) return 0;
    batch->folderFd = folderFd;
    batch->moves.push_back(std::move(move));
    batch->tags.push_back(tag);
    return 1;
}

int BatchFull(const MoveBatch& batch) {
    return batch.moves.size() >= (batch.limit ? batch.limit : kFirstBatch);
}

void FlushBatch(MoveBatch* batch, int commit, const MoveDone& done) {
    if (batch->moves.empty()) return;
    std::string syncReason;
    if (commit) {
        MakeInfoDurable(batch->moves.data(), batch->moves.size(), &syncReason);
    }
    for (size_t at = 0; at < batch->moves.size(); ++at) {
        PendingMove& move = batch->moves[at];
        if (!commit || !move.durable) {
            AbandonMove(&move);
            done(batch->tags[at], 0, 0, commit ? syncReason : "stopped");
            continue;
        }
        int error = 0;
        std::string reason;
        const int moved = CommitMove(&move, batch->folderFd, &error, &reason);
        done(batch->tags[at], moved, error, reason);
    }
    batch->moves.clear();
    batch->tags.clear();
    batch->folderFd = -1;
    const size_t limit = batch->limit ? batch->limit : kFirstBatch;
    batch->limit = limit * 2 > kLargestBatch ? kLargestBatch : limit * 2;
}
