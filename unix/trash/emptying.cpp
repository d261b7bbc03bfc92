// One folder emptied into the trash: the folder opened once, planned
// (plan.cpp), asked about by the caller, then run (folder_run.cpp). The
// request's state is Emptying's, in request.h.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/report.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/folder_run.h"
#include "unix/trash/move_batch.h"
#include "unix/trash/plan.h"
#include "unix/trash/pool_size.h"
#include "unix/trash/request.h"
#include "unix/trash/stop_signals.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash.h"
#include "unix/trash/trash_choice.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"
#include "unix/trash/write_ahead.h"

namespace {

// Raises the soft open-file limit to the hard one for the request, and
// keeps no more levels open than a quarter of what it then is. Returns 1,
// with `saved` to restore, when the limit was raised.
int WidenFileLimit(TrashRequest::Shared* shared, struct rlimit* saved) {
    if (getrlimit(RLIMIT_NOFILE, saved) != 0) return 0;
    rlim_t limit = saved->rlim_cur;
    int raised = 0;
    if (saved->rlim_cur < saved->rlim_max) {
        struct rlimit wide = *saved;
        wide.rlim_cur = saved->rlim_max;
        raised = setrlimit(RLIMIT_NOFILE, &wide) == 0;
        if (raised) limit = wide.rlim_cur;
    }
    if (limit != RLIM_INFINITY && limit / 4 < kKeptLevels) {
        const size_t levels = static_cast<size_t>(limit / 4);
        shared->keptLevels = levels < 2 ? 2 : levels;
    }
    return raised;
}

// Names the target and why it cannot be emptied.
void CannotEmpty(const State* state, const std::string& why) {
    ReportCannotEmpty(state->folder, why);
}

// Under sudo, root's trash takes what goes from a folder of the user who
// ran sudo, where that user's file manager never shows it: said once.
void SayWhoseTrash(const State* state) {
    const char* sudoUid = getenv("SUDO_UID");
    if (state->euid != 0 || !sudoUid || !*sudoUid) return;
    char* end = nullptr;
    const unsigned long uid = strtoul(sudoUid, &end, 10);
    struct stat about;
    if (*end || uid == 0 || fstat(state->root.fd, &about) != 0 ||
        about.st_uid != uid) {
        return;
    }
    const std::string name = UserName(static_cast<uid_t>(uid));
    Say(Format(_("binit: running as root through sudo: what goes from '%s' "
                 "goes to root's trash, not to the trash of '%s', whose file "
                 "manager does not show it\n"),
               ShownName(state->shown).c_str(), ShownName(name).c_str()));
}

}  // namespace

TrashRequest::TrashRequest() : shared_(new Shared) {}

TrashRequest::~TrashRequest() {
    Shared* shared = shared_.get();
    DropAhead(shared);
    if (shared->limitWidened) setrlimit(RLIMIT_NOFILE, &shared->savedLimit);
    if (shared->trashesBegun) EndTrashSet(&shared->trashes);
}

void TrashRequest::Expect(Emptying* run) {
    shared_->expected.push_back(run->state());
}

int TrashRequest::Finish() {
    Shared* shared = shared_.get();
    DropAhead(shared);
    shared->expected.clear();
    if (shared->finished) return 1;
    shared->finished = 1;
    std::vector<std::string> unsynced;
    if (!shared->trashesBegun || SyncTrashes(&shared->trashes, &unsynced)) {
        return 1;
    }
    Progress quiet;
    for (const std::string& reason : unsynced) {
        ReportNotDurable(&quiet, reason);
    }
    return 0;
}

Emptying::Emptying(const std::string& folder, const EmptyOptions& options)
    : Emptying(nullptr, folder, options) {}

Emptying::Emptying(TrashRequest* request, const std::string& folder,
                   const EmptyOptions& options)
    : state_(new State) {
    if (!request) {
        ownRequest_.reset(new TrashRequest);
        request = ownRequest_.get();
        state_->ownRequest = 1;
    }
    state_->shared = request->shared();
    state_->trashes = &state_->shared->trashes;
    state_->folder = folder;
    state_->options = options;
    state_->poolSize = ChoosePoolSize();
}

Emptying::~Emptying() {
    State* state = state_.get();
    ForgetRun(state);
    while (state->chain.Size() > 1) state->chain.Ascend();
    if (state->root.fd >= 0) SysCloseCall(state->root.fd);
    if (state->targetTopFd >= 0) SysCloseCall(state->targetTopFd);
}

const std::string& Emptying::ShownFolder() const {
    return state_->shown;
}

const EmptyCounts& Emptying::Counts() const {
    return state_->counts;
}

int Emptying::Plan() {
    State* state = state_.get();
    Folder* root = &state->root;
    TrashRequest::Shared* shared = state->shared;
    // The plan opens folders on the way down to a mount too.
    if (!shared->trashesBegun && !shared->limitWidened) {
        shared->limitWidened = WidenFileLimit(shared, &shared->savedLimit);
    }
    if (shared->keptLevels) state->chain.KeepLevels(shared->keptLevels);
    root->fd = SysOpenatCall(AT_FDCWD, state->folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root->fd < 0) {
        // A file (or a link to one) is there: say so in the words of the
        // file managers, not the kernel's "Not a directory".
        const int error = errno;
        struct stat there;
        CannotEmpty(state, error == ENOTDIR &&
                                   stat(state->folder.c_str(), &there) == 0 &&
                                   !S_ISDIR(there.st_mode)
                               ? _("it is not a folder")
                               : strerror(error));
        return 0;
    }
    About about;
    if (!Look(state, root->fd, "", &about)) {
        CannotEmpty(state, strerror(errno));
        return 0;
    }
    root->id = about.id;
    struct stat top;
    if (stat("/", &top) == 0 && IdOf(top) == about.id) {
        CannotEmpty(state, _("it is the root folder"));
        return 0;
    }
    // Every message names the folder by its full path, links resolved; the
    // kernel's own name for the descriptor is the one it was opened as.
    state->shown = PathOfDescriptor(root->fd);
    if (state->shown.empty()) {
        char resolved[PATH_MAX];
        state->shown = realpath(state->folder.c_str(), resolved)
                           ? resolved
                           : PathByClimbing(root->fd);
        // Else the entries stay where a full path is recorded.
        if (state->shown.empty()) state->shown = state->folder;
    }
    // The trashes, the mount table and the user's identity are found once
    // for every run of the request.
    if (!shared->trashesBegun) {
        BeginTrashSet(state->trashes);
        shared->trashesBegun = 1;
    }
    state->euid = state->trashes->euid;
    if (!state->trashes->refusal.empty()) {
        CannotEmpty(state, state->trashes->refusal);
        return 0;
    }
    state->mountsKnown =
        state->trashes->mountTableFd >= 0 && !state->trashes->mounts.empty();
    root->mountKnown = about.mountKnown;
    root->mount = about.mount;
    if (!root->mountKnown)
        root->mountKnown = MountByPath(state, "", &root->mount);
    PlaceMounts(state);
    if (!state->staysBelow.TargetStays().empty()) {
        CannotEmpty(state, state->staysBelow.TargetStays());
        return 0;
    }
    state->chain.Start(root);
    // The trash folders of the target's own volume are known before the
    // target is compared with them.
    if (root->mountKnown) {
        const std::string topdir = TopdirOf(state, root, about.id.first);
        RecordVolumeTrashes(state, topdir);
        state->atVolumeTop = topdir == state->shown;
    }
    // The climb to the volume's top is not made again: the one to the root
    // goes on from that top.
    int relation = 0;
    if (state->targetTopFd >= 0 && state->targetClimb.size() > 1) {
        const std::vector<FileId> below(state->targetClimb.begin(),
                                        state->targetClimb.end() - 1);
        relation = TrashRelation(state->targetTopFd, *state->trashes, below);
    } else {
        relation = TrashRelation(root->fd, *state->trashes);
    }
    if (state->targetTopFd >= 0) SysCloseCall(state->targetTopFd);
    state->targetTopFd = -1;
    if (relation) {
        CannotEmpty(state, relation == 1 ? _(kIsTrash)
                                         : _("it is inside a trash folder"));
        return 0;
    }
    int planned = 0;
    planned = PlanFolder(state, root, 0);
    if (planned) CountPlan(root, &state->counts);
    if (!planned) {
        CannotEmpty(state, root->listing.error);
        return 0;
    }
    SayWhoseTrash(state);
    return 1;
}

namespace {

// Without the mount table, mount points are still found by mount ID, but
// nothing tells which folder is a bind mount's source or an overlay's
// layer: said once, before the question, since all that goes goes
// unchecked for them.
void SayUnchecked(const State* state) {
    if (state->mountsKnown) return;
    Say(Format(_("binit: the mount table cannot be read: the sources of bind "
                 "mounts and the layers of overlays inside '%s' cannot be "
                 "recognised, and what goes is not checked for them\n"),
               ShownName(state->shown).c_str()));
}

}  // namespace

void Emptying::ReportKnownStays() {
    State* state = state_.get();
    state->staysReported = 1;
    SayUnchecked(state);
    ReportStaysIn(state, &state->root);
}

int Emptying::PrintPlan() {
    State* state = state_.get();
    state->staysReported = 1;
    SayUnchecked(state);
    int printed = 0;
    printed = PrintPlanOf(state, &state->root);
    return printed;
}

int Emptying::Run() {
    State* state = state_.get();
    if (!state->staysReported) ReportKnownStays();
    // As -y would end: what would go unchecked fails the run.
    if (state->options.dryRun) {
        return !state->failed &&
               (state->mountsKnown ||
                state->counts.folders + state->counts.files == 0);
    }
    // Every info file records the entry under the target's path: after the
    // question, that path must still lead to the folder that was listed.
    struct stat now;
    if (LookAtPath(state->shown, &now) != 0 || IdOf(now) != state->root.id) {
        state->failed = 1;
        CannotEmpty(state, _(kNotListed));
        return 0;
    }
    BeginProgress(&state->progress,
                  state->counts.folders + state->counts.files);
    BeginStopSignals();
    WriteAhead(state);
    RunFolder(state, &state->root, 0);
    EndStopSignals();
    // What was written ahead for this run and not taken is removed now.
    ForgetRun(state);
    // What went without the mount table may have been a mount's source.
    if (!state->mountsKnown && state->counts.went > 0) state->failed = 1;
    // Nothing is said to have gone before the renames into the trash are
    // durable: a run of its own request makes its trashes durable here; a
    // shared request makes them durable once, when it finishes, and fails
    // there when it cannot.
    std::vector<std::string> unsynced;
    if (state->ownRequest && !SyncTrashes(state->trashes, &unsynced)) {
        state->failed = 1;
        for (const std::string& reason : unsynced) {
            ReportNotDurable(&state->progress, reason);
        }
    }
    state->counts.mountsInTrash = NameMountsInTrashes(state);
    if (state->counts.stoppedBy) {
        ReportStopped(&state->progress, state->counts.stoppedBy);
    }
    if (state->failed || state->counts.stoppedBy ||
        state->counts.mountsInTrash) {
        // What a stop left untouched is neither gone nor refused.
        const EmptyCounts& counts = state->counts;
        const size_t planned = counts.folders + counts.files;
        const size_t done = counts.went + counts.vanished + counts.stayed;
        const size_t untouched =
            counts.stoppedBy && planned > done ? planned - done : 0;
        ReportSummary(&state->progress, counts.went, counts.stayed, untouched);
    }
    ReportHiddenTrashes(&state->progress, state->volumesUsed,
                        state->trashes->mounts);
    ClearProgress(&state->progress);
    return !state->failed && !state->counts.stoppedBy &&
           !state->counts.mountsInTrash;
}
