// Info files written ahead for the small folders of a request, made
// durable together, and taken by their runs or removed.
#include "unix/trash/write_ahead.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "unix/trash/move_batch.h"
#include "unix/trash/request.h"
#include "unix/trash/stop_signals.h"
#include "unix/trash/trash_choice.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"

// Removes the info files written ahead that no run took.
void DropAhead(TrashRequest::Shared* shared) {
    for (size_t at = 0; at < shared->ahead.size(); ++at) {
        if (shared->ahead[at].owner) AbandonMove(&shared->aheadMoves[at]);
    }
    shared->ahead.clear();
    shared->aheadMoves.clear();
}

// Takes `state` out of the runs expected, removing what was written ahead
// for it and not taken.
void ForgetRun(State* state) {
    TrashRequest::Shared* shared = state->shared;
    for (size_t at = 0; at < shared->ahead.size(); ++at) {
        if (shared->ahead[at].owner != state) continue;
        AbandonMove(&shared->aheadMoves[at]);
        shared->ahead[at].owner = nullptr;
    }
    std::vector<State*>& expected = shared->expected;
    expected.erase(std::remove(expected.begin(), expected.end(), state),
                   expected.end());
}

// Writes ahead the info files of the entries of the target of `current`
// and of the runs expected after it, as long as every entry of each goes
// whole, each has fewer than its pool takes and kMostAhead are not passed,
// and makes them durable with one sync: those runs then rename them
// without syncs of their own. Writes nothing while info files written
// ahead wait, or when `current` is not such a run. An entry that cannot be
// written ahead (one found to stay since, a full disk) is left to its run,
// which says why; when the sync fails, every one is removed, for the same.
void WriteAhead(State* current) {
    TrashRequest::Shared* shared = current->shared;
    std::vector<State*>& expected = shared->expected;
    auto at = std::find(expected.begin(), expected.end(), current);
    if (at == expected.end()) return;
    for (const AheadMove& ahead : shared->ahead) {
        if (ahead.owner) return;
    }
    DropAhead(shared);
    size_t room = kMostAhead;
    for (; at != expected.end() && !StopRequested(); ++at) {
        State* state = *at;
        Folder* root = &state->root;
        // A folder that holds what must stay runs longer than its batch:
        // the info files written ahead would wait on it.
        if (!root->decision.empty()) break;
        const size_t whole = root->listing.Size();
        if (whole == 0) continue;
        if (whole > room || whole >= state->poolSize.threshold) break;
        std::string why;
        TrashDir* trash = TrashOf(state, root, &why);
        if (!trash) continue;
        MountsChanged(state);
        for (size_t index = 0; index < root->listing.Size(); ++index) {
            if (root->decision.count(index)) continue;
            const char* name = root->listing.Name(index);
            std::string stays, below, original;
            PendingMove move;
            if (state->staysBelow.Of(name, &stays, &below) ||
                !OriginalPath(*trash, Shown(state, name), &original) ||
                !PrepareMove(trash, name, original,
                             state->shared->date.OfRequest(), &move, &why)) {
                continue;
            }
            AheadMove ahead;
            ahead.owner = state;
            ahead.index = index;
            shared->ahead.push_back(ahead);
            shared->aheadMoves.push_back(std::move(move));
            --room;
        }
    }
    std::string reason;
    if (!shared->aheadMoves.empty() &&
        !MakeInfoDurable(shared->aheadMoves.data(), shared->aheadMoves.size(),
                         &reason)) {
        DropAhead(shared);
    }
}

int TakeAhead(State* state, size_t index, PendingMove* move) {
    TrashRequest::Shared* shared = state->shared;
    for (size_t at = 0; at < shared->ahead.size(); ++at) {
        AheadMove& ahead = shared->ahead[at];
        if (ahead.owner != state || ahead.index != index) continue;
        *move = std::move(shared->aheadMoves[at]);
        ahead.owner = nullptr;
        return 1;
    }
    return 0;
}
