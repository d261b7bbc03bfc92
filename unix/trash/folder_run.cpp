// The run: each folder of the plan emptied in directory order, each entry
// that goes whole renamed into its trash, and what the run meets (a
// failed rename, a mount made meanwhile) settled through one revision of
// the entry's decision.
#include "unix/trash/folder_run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/deep_stack.h"
#include "unix/trash/paths.h"
#include "unix/trash/plan.h"
#include "unix/trash/pool.h"
#include "unix/trash/pool_size.h"
#include "unix/trash/stop_signals.h"
#include "unix/trash/trash_choice.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/write_ahead.h"

namespace {

// After a whole rename into `trash` as `movedAs`, with the mount table
// changed since the poll before it: 1 when a mount now lies inside what
// went, which was made between that poll and the rename.
int MountCarried(State* state, TrashDir* trash, const std::string& movedAs) {
    if (!MountsChanged(state)) return 0;
    const std::string files = PathOfDescriptor(trash->filesFd);
    if (files.empty()) return 0;
    const std::string moved = JoinPath(files, movedAs);
    for (const Mount& mount : state->trashes->mounts) {
        if (IsWithinFolder(mount.path, moved)) return 1;
    }
    return 0;
}

// The entry at `index` of `folder` went whole into `trash` as `movedAs`.
// Returns 1 when it stays there, counted for the notice of trashes not
// shown and named with --verbose; 0 when a mount made inside it meanwhile
// had it put back. Threads of the pool call it one at a time.
int Arrived(State* state, Folder* folder, size_t index, TrashDir* trash,
            const std::string& movedAs) {
    const char* name = folder->listing.Name(index);
    if (MountCarried(state, trash, movedAs) &&
        MoveBack(trash, movedAs, folder->fd, name)) {
        ReadMountsAgain(state);
        return 0;
    }
    // Else the final look at the trashes names it as a danger.
    CountWent(&state->volumesUsed, folder->mount, *trash, 1);
    if (state->options.verbose) {
        ReportMoved(&state->progress, Shown(state, Below(folder->rel, name)),
                    trash->topdir.empty() ? std::string() : trash->path);
    }
    return 1;
}

void SplitNow(State* state, Folder* folder, size_t index, size_t depth);

// The entry at `index` of `folder` takes `decision`, revised by the run:
// it is said, a vanished entry counted, and a split taken one level down.
void Settle(State* state, Folder* folder, size_t index, size_t depth,
            const Decision& decision) {
    Decision& kept = folder->decision[index];
    kept = decision;
    // However the run came here (a failed rename, a mount made since the
    // plan), no split goes deeper than the plan would: the depth is not
    // the run's to choose, since another user may make the folders.
    if (kept.action == kSplit && depth >= kDeepest) kept = TooDeep(kept);
    if (kept.action == kGone) {
        ++state->counts.vanished;
        return;
    }
    SayDecision(state, Below(folder->rel, folder->listing.Name(index)), &kept);
    if (kept.action == kSplit) SplitNow(state, folder, index, depth);
}

// Takes the folder entry at `index` of `folder` one level down, planning
// it now when it was not planned before the question. Past the deepest
// level followed, the folder stays whole, said once.
void SplitNow(State* state, Folder* folder, size_t index, size_t depth) {
    auto& slot = folder->children[index];
    const char* name = folder->listing.Name(index);
    const std::string rel = Below(folder->rel, name);
    Decision& decision = folder->decision[index];
    if (depth >= kDeepest) {
        decision = TooDeep(decision);
        decision.reported = 0;
        SayDecision(state, rel, &decision);
        return;
    }
    Event event;
    if (!slot) {
        About about;
        if (!Look(state, folder->fd, name, &about)) {
            event.met = Met::kNotLookedAt;
            event.error = errno;
            decision = Revise(decision, event);
            SayDecision(state, rel, &decision);
            return;
        }
        decision = PlanChild(state, folder, index, about, depth, decision,
                             Met::kMovedAwayLate);
        if (slot) {
            AtLevel(depth + 1, [state, &slot, depth] {
                ReportStaysIn(state, slot.get(), depth + 1);
            });
        }
        if (decision.action == kStay) {
            SayDecision(state, rel, &decision);
            return;
        }
    }
    Folder* child = slot.get();
    if (!state->chain.Descend(name, child->id, child, &event.why)) {
        event.met = Met::kNotReentered;
        decision = Revise(decision, event);
        SayDecision(state, rel, &decision);
        return;
    }
    AtLevel(depth + 1,
            [state, child, depth] { RunFolder(state, child, depth + 1); });
    if (!state->chain.Ascend()) {
        // What is left of `folder` cannot be reached as the folder planned.
        state->failed = 1;
        ReportStays(&state->progress, Shown(state, folder->rel),
                    _("it moved while the request ran: nothing more in it "
                      "moves"));
        folder->listing.Truncate(index + 1);
    }
}

// The entry at `index` went whole with a mount made inside it meanwhile,
// and was put back: it stays, and what it holds goes one level down.
void AfterMovedBack(State* state, Folder* folder, size_t index, size_t depth) {
    Event event;
    event.met = Met::kMovedBack;
    Settle(state, folder, index, depth, Revise(folder->decision[index], event));
}

// What follows a whole rename of the entry at `index` that failed with
// `error`, for the reason `why`: the entry stays, said so, or a folder
// gives up what it holds one level down, or it is gone.
void AfterFailedMove(State* state, Folder* folder, size_t index, size_t depth,
                     int error, const std::string& why) {
    Event event;
    event.met = Met::kRenameFailed;
    event.error = error;
    event.why = why;
    event.isFolder = folder->listing.Type(index) == DT_DIR;
    if (event.isFolder && (error == EACCES || error == EPERM)) {
        event.notWritable = faccessat(folder->fd, folder->listing.Name(index),
                                      W_OK | X_OK, AT_EACCESS) != 0 &&
                            (errno == EACCES || errno == EPERM);
    }
    Settle(state, folder, index, depth, Revise(Decision(), event));
}

// Moves the entry at `index` of `folder`, open at the chain's end, whole.
void MoveEntry(State* state, Folder* folder, size_t index, size_t depth) {
    const char* name = folder->listing.Name(index);
    const std::string rel = Below(folder->rel, name);
    // A mount made since the table was read keeps the entry in place,
    // whether this poll or an earlier one found it.
    MountsChanged(state);
    Event event;
    if (state->staysBelow.Of(rel, &event.staysAt, &event.staysBelow)) {
        event.met = Met::kMountFound;
        Settle(state, folder, index, depth,
               Revise(folder->decision[index], event));
        return;
    }
    TrashDir* trash = TrashOf(state, folder, &event.why);
    std::string original;
    if (!trash) {
        event.met = Met::kNoTrash;
    } else if (!OriginalPath(*trash, Shown(state, rel), &original)) {
        event.met = trash->topdir.empty() ? Met::kNoTrash : Met::kNotBelowTop;
        event.why = trash->topdir.empty()
                        ? _("its full path cannot be told, and the home "
                            "trash records full paths")
                        : ShownName(trash->topdir);
    } else {
        int error = 0;
        std::string why, movedAs;
        if (!MoveToTrash(trash, folder->fd, name, original,
                         state->shared->date.OfRequest(), &error, &why,
                         &movedAs)) {
            AfterFailedMove(state, folder, index, depth, error, why);
        } else if (!Arrived(state, folder, index, trash, movedAs)) {
            AfterMovedBack(state, folder, index, depth);
        } else {
            ++state->counts.went;
            ShowProgress(&state->progress, state->counts.went);
        }
        return;
    }
    Settle(state, folder, index, depth, Revise(Decision(), event));
}

// What the pool asks of the request about the entries of `folder`, which
// go to `trash`.
PoolHooks HooksFor(State* state, Folder* folder, TrashDir* trash) {
    PoolHooks hooks;
    hooks.stillGoes = [state, folder](size_t index, int poll) {
        if (poll) MountsChanged(state);
        std::string at, below;
        return !state->staysBelow.Of(
            Below(folder->rel, folder->listing.Name(index)), &at, &below);
    };
    hooks.origin = [state, folder, trash](size_t index, std::string* original) {
        return OriginalPath(
            *trash,
            Shown(state, Below(folder->rel, folder->listing.Name(index))),
            original);
    };
    hooks.went = [state, folder, trash](size_t index,
                                        const std::string& movedAs) {
        return Arrived(state, folder, index, trash, movedAs);
    };
    if (folder == &state->root) {
        hooks.ahead = [state](size_t index, PendingMove* move) {
            return TakeAhead(state, index, move);
        };
    }
    hooks.progress = [state](size_t went) {
        ShowProgress(&state->progress, state->counts.went + went);
    };
    return hooks;
}

}  // namespace

void RunFolder(State* state, Folder* folder, size_t depth) {
    std::vector<size_t> plain;
    const PoolSize& size = state->poolSize;
    std::string why;
    TrashDir* trash = nullptr;
    // Every entry that goes whole goes through a batch, on the threads of a
    // pool where there are many.
    const size_t whole = folder->listing.Size() - folder->decision.size();
    const unsigned threads = whole >= size.threshold ? PoolThreads(state) : 1;
    if (whole > 0 && (trash = TrashOf(state, folder, &why)) != nullptr) {
        for (size_t at = 0; at < folder->listing.Size(); ++at) {
            if (!folder->decision.count(at)) plain.push_back(at);
        }
    }
    std::vector<Later> later;
    if (!plain.empty()) {
        PoolWork work;
        work.indexes = &plain;
        work.listing = &folder->listing;
        work.folderFd = folder->fd;
        work.trash = trash;
        work.date = &state->shared->date;
        PoolResult result =
            MoveWithPool(work, HooksFor(state, folder, trash), threads);
        state->counts.went += result.went;
        state->counts.vanished += result.vanished;
        later.swap(result.later);
    }
    // What the pool left, and what does not simply go whole, in order.
    size_t nextLater = 0;
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        const int stop = StopRequested();
        if (stop) {
            state->counts.stoppedBy = stop;
            return;
        }
        if (std::binary_search(plain.begin(), plain.end(), at)) {
            if (nextLater >= later.size() || later[nextLater].index != at) {
                continue;
            }
            const Later& left = later[nextLater++];
            if (left.kind == Later::kFailed) {
                AfterFailedMove(state, folder, at, depth, left.error, left.why);
            } else if (left.kind == Later::kMovedBack) {
                AfterMovedBack(state, folder, at, depth);
            } else {
                MoveEntry(state, folder, at, depth);
            }
            if (state->counts.stoppedBy) return;
            continue;
        }
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end()) {
            MoveEntry(state, folder, at, depth);
        } else if (decision->second.action == kSplit) {
            SayDecision(state, Below(folder->rel, folder->listing.Name(at)),
                        &decision->second);
            SplitNow(state, folder, at, depth);
        } else if (decision->second.action == kGone) {
            ++state->counts.vanished;
        } else {
            SayDecision(state, Below(folder->rel, folder->listing.Name(at)),
                        &decision->second);
        }
        if (state->counts.stoppedBy) return;
    }
}

size_t NameMountsInTrashes(State* state) {
    MountsChanged(state);
    std::vector<const TrashDir*> used;
    if (state->trashes->home.usable) used.push_back(&state->trashes->home);
    for (const auto& volume : state->trashes->volumes) {
        if (volume.second.usable) used.push_back(&volume.second);
    }
    size_t found = 0;
    for (const TrashDir* trash : used) {
        const std::string files = PathOfDescriptor(trash->filesFd);
        if (files.empty()) continue;
        for (const Mount& mount : state->trashes->mounts) {
            if (mount.path.size() > files.size() &&
                IsWithinFolder(mount.path, files)) {
                ReportMountInTrash(&state->progress, mount.path);
                ++found;
            }
        }
    }
    return found;
}
