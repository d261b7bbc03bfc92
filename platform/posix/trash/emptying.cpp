// One folder emptied into the trash. The folder is opened once, its
// entries read once, and each entry planned before anything moves: most go
// whole, in one rename and one info file, unlooked at; an entry is looked
// into only when it must stay or holds something that must (a mount point,
// a trash folder, the source of a bind mount), or when its own rename
// fails. Every folder below the target is reached from its parent's
// descriptor without following links, and checked to be the folder that
// was planned.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/posix/i18n.h"
#include "platform/posix/path_text.h"
#include "platform/posix/report.h"
#include "platform/posix/sys_calls.h"
#include "platform/posix/trash/folder_listing.h"
#include "platform/posix/trash/hidden_trash.h"
#include "platform/posix/trash/trash.h"
#include "platform/posix/trash/trash_parts.h"
#include "platform/posix/trash/trash_text.h"

namespace {

const int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Folders open at once on the way down, at most; deeper ones are reached
// again through "..". Never more than a quarter of the open-file limit.
const size_t kKeptLevels = 256;
// Splits deeper than this are not followed, the entry staying, so that
// the recursion stays well inside the 8 MiB main stack.
const size_t kDeepest = 4096;

// Reasons, in the user's language where they are used (_()): the plan
// compares them as the same translated text.
const char kIsMount[] = N_("it is a mount point");
const char kHoldsMount[] = N_("it holds a mount point");
const char kIsTrash[] = N_("it is a trash folder");
const char kHoldsTrash[] = N_("it holds a trash folder");
const char kHoldsSource[] = N_("it holds the source of a bind mount");
const char kNotListed[] = N_("it is no longer the folder that was listed");
const char kNotWritable[] =
    N_("it cannot be written to, so nothing in it can leave it");

enum Action : unsigned char {
    kMove,   // goes whole
    kSplit,  // stays; its entries are taken one level down
    kStay,   // stays, and the run fails for it
    kKeep,   // stays on purpose (a trash folder): the run does not fail
    kGone,   // vanished before its turn
};

// An entry that does not simply go whole, and why.
struct Decision {
    Action action = kMove;
    std::string reason;
    int reported = 0;
};

// One folder of the plan: its entries, read once, and what becomes of
// each that does not simply go whole.
struct Folder {
    int fd = -1;
    std::string rel;  // its path below the target; empty for the target
    FileId id;
    uint64_t mount = 0;
    int mountKnown = 0;
    Listing listing;
    TrashDir* trash = nullptr;  // where its entries go, once known
    std::string trashWhy;       // why they cannot go, once known
    std::unordered_map<size_t, Decision> decision;
    std::unordered_map<size_t, std::unique_ptr<Folder>> children;
    int planned = 0;
};

// What one look at an entry found.
struct About {
    mode_t mode = 0;
    FileId id;
    uint64_t mount = 0;
    int mountKnown = 0;
    int mountRoot = -1;  // -1: not known
};

// How many threads move a folder's entries, from how many entries on.
struct PoolSize {
    unsigned threads = 1;
    size_t threshold = 0;
};

}  // namespace

struct Emptying::State {
    std::string folder;  // as typed
    EmptyOptions options;
    std::string shown;  // the target's full path, links resolved
    TrashSet trashes;
    int trashesBegun = 0;
    int noStatx = 0;      // statx is missing or refused: fstatat serves
    int mountsKnown = 0;  // the mount table could be read
    // Paths below the target, relative to it, that must stay: mount
    // points and the sources of bind mounts, with why.
    std::map<std::string, std::string> staysBelow;
    Folder root;
    EmptyCounts counts;
    Progress progress;
    size_t keptLevels = kKeptLevels;
    std::vector<Folder*> chain;  // the folders open on the way down
    std::map<std::pair<uint64_t, dev_t>, std::string> topdirs;
    time_t dateTime = -1;
    std::string date;
    int staysReported = 0;
    int failed = 0;        // something stayed that fails the run
    int limitWidened = 0;  // savedLimit is restored at the end
    struct rlimit savedLimit;
    PoolSize poolSize;
    VolumeTrashesUsed volumesUsed;  // for the notice of trashes not shown
    uid_t euid = geteuid();
};

namespace {

typedef Emptying::State State;

FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

std::string Below(const std::string& rel, const char* name) {
    return rel.empty() ? std::string(name) : rel + "/" + name;
}

std::string Shown(const State* state, const std::string& rel) {
    return rel.empty() ? state->shown : JoinPath(state->shown, rel);
}

// Looks at `name` in `fd` (empty: `fd` itself) without following a link,
// with statx while it serves and fstatat after. Returns 0 with errno set.
int Look(State* state, int fd, const char* name, About* about) {
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] ? 0 : AT_EMPTY_PATH);
    if (!state->noStatx) {
        struct statx x;
        if (SysStatxCall(fd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID,
                         &x) == 0) {
            about->mode = x.stx_mode;
            about->id = {makedev(x.stx_dev_major, x.stx_dev_minor), x.stx_ino};
            about->mountKnown = (x.stx_mask & STATX_MNT_ID) != 0;
            about->mount = x.stx_mnt_id;
            about->mountRoot =
                (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                    ? (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                    : -1;
            return 1;
        }
        // Kernels before 4.11 answer ENOSYS; some seccomp filters EPERM,
        // which no file gives statx otherwise.
        if (errno != ENOSYS && errno != EPERM) return 0;
        state->noStatx = 1;
    }
    struct stat s;
    if (SysFstatatCall(fd, name, &s, flags) != 0) return 0;
    about->mode = s.st_mode;
    about->id = IdOf(s);
    about->mountKnown = 0;
    about->mountRoot = -1;
    return 1;
}

const std::string& DeletionDateNow(State* state) {
    const time_t now = time(nullptr);
    if (now != state->dateTime) {
        state->dateTime = now;
        state->date = FormatDeletionDate(now);
    }
    return state->date;
}

// The mount of `path` below the target from the mount table, for folders
// whose statx gives none.
int MountByPath(const State* state, const std::string& rel, uint64_t* id) {
    return MountHolding(state->trashes.mounts, JoinPath(state->shown, rel), id);
}

// Rebuilds what must stay below the target from the mount table last read:
// every mount point strictly inside it, and the source of every bind mount
// whose folder lies strictly inside it.
void PlaceMounts(State* state) {
    // Everything recorded there is a mount point or a bind mount's source,
    // all of which the table read now says again.
    state->staysBelow.clear();
    const std::string& root = state->shown;
    const size_t skip = root == "/" ? 1 : root.size() + 1;
    const Mount* own = nullptr;
    uint64_t ownId = 0;
    if (MountHolding(state->trashes.mounts, root, &ownId)) {
        for (const Mount& mount : state->trashes.mounts) {
            if (mount.id == ownId) own = &mount;
        }
    }
    if (state->root.mountKnown) {
        for (const Mount& mount : state->trashes.mounts) {
            if (mount.id == state->root.mount) own = &mount;
        }
    }
    // The target as a path of its own file system: where a bind mount of
    // a folder below it would have its root.
    std::string inFileSystem;
    if (own && IsWithinFolder(root, own->path)) {
        const std::string rest =
            root.size() == own->path.size()
                ? ""
                : root.substr(own->path == "/" ? 1 : own->path.size() + 1);
        inFileSystem = rest.empty() ? own->root : JoinPath(own->root, rest);
    }
    for (const Mount& mount : state->trashes.mounts) {
        if (mount.path.size() > root.size() &&
            IsWithinFolder(mount.path, root)) {
            state->staysBelow[mount.path.substr(skip)] = _(kIsMount);
        }
        if (own && mount.id != own->id && !inFileSystem.empty() &&
            mount.device == own->device &&
            mount.root.size() > inFileSystem.size() &&
            IsWithinFolder(mount.root, inFileSystem)) {
            const size_t cut =
                inFileSystem == "/" ? 1 : inFileSystem.size() + 1;
            const std::string rel = mount.root.substr(cut);
            if (!state->staysBelow.count(rel)) {
                state->staysBelow[rel] =
                    Format(_("it is mounted at '%s' too, as a bind mount"),
                           ShownName(mount.path).c_str());
            }
        }
    }
}

// Reads the mount table again when it says the mounts changed since it was
// last read. Returns 1 when it was read again; one poll when nothing
// changed.
int MountsChanged(State* state) {
    if (!MountTableChanged(state->trashes.mountTableFd) ||
        !ReadMountsFrom(state->trashes.mountTableFd, &state->trashes.mounts)) {
        return 0;
    }
    PlaceMounts(state);
    return 1;
}

// What `staysBelow` says of the entry at `rel`: its reason when it must
// stay, kHoldsMount or kHoldsSource when it holds such an entry, or null.
const char* StaysBelowFor(const State* state, const std::string& rel,
                          const std::string** exact) {
    auto found = state->staysBelow.lower_bound(rel);
    if (found != state->staysBelow.end() && found->first == rel) {
        *exact = &found->second;
        return found->second.c_str();
    }
    const std::string prefix = rel + "/";
    found = state->staysBelow.lower_bound(prefix);
    if (found != state->staysBelow.end() &&
        found->first.compare(0, prefix.size(), prefix) == 0) {
        return found->second == _(kIsMount) ? _(kHoldsMount) : _(kHoldsSource);
    }
    return nullptr;
}

int PlanFolder(State* state, Folder* folder, size_t depth);

// Opens the child `name` of the folder at the chain's end as `child`,
// checking it is the folder `expected`, and puts it at the chain's end;
// a folder further up is closed when too many are open. Returns 0 with the
// reason when it cannot be opened or is another folder now.
int Descend(State* state, const char* name, const FileId& expected,
            Folder* child, std::string* why) {
    Folder* parent = state->chain.back();
    const int fd = SysOpenatCall(parent->fd, name, kListFlags);
    if (fd < 0) {
        *why = errno == ENOTDIR || errno == ELOOP
                   ? std::string(_(kNotListed))
                   : Format(_("cannot open it: %s"), strerror(errno));
        return 0;
    }
    struct stat about;
    if (SysFstatatCall(fd, "", &about, AT_EMPTY_PATH) != 0 ||
        IdOf(about) != expected) {
        SysCloseCall(fd);
        *why = _(kNotListed);
        return 0;
    }
    child->fd = fd;
    child->id = expected;
    state->chain.push_back(child);
    // The open folders are the deepest `keptLevels`; those above are
    // reached again through ".." on the way back.
    if (state->chain.size() > state->keptLevels) {
        Folder* far = state->chain[state->chain.size() - 1 - state->keptLevels];
        if (far->fd >= 0 && far != &state->root) {
            SysCloseCall(far->fd);
            far->fd = -1;
        }
    }
    return 1;
}

// Opens the folder at `rel` below the folder open as `fd` one component at
// a time, following no link on the way. Returns -1 with errno set.
int OpenBelow(int fd, const std::string& rel) {
    int current = SysOpenatCall(fd, ".", kListFlags);
    size_t start = 0;
    while (current >= 0 && start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        const int next = SysOpenatCall(current, part.c_str(), kListFlags);
        const int error = errno;
        SysCloseCall(current);
        errno = error;
        current = next;
        start = end + 1;
    }
    return current;
}

// Takes the folder at the chain's end off it, closing it, with its parent
// open again. Returns 0 when the parent cannot be reached as the folder it
// was: it moved while the request ran.
int Ascend(State* state) {
    Folder* child = state->chain.back();
    state->chain.pop_back();
    Folder* parent = state->chain.back();
    int ok = 1;
    if (parent->fd < 0) {
        const int up = SysOpenatCall(child->fd, "..", kListFlags);
        struct stat about;
        if (up >= 0 && SysFstatatCall(up, "", &about, AT_EMPTY_PATH) == 0 &&
            IdOf(about) == parent->id) {
            parent->fd = up;
        } else {
            if (up >= 0) SysCloseCall(up);
            // ".." leads elsewhere when the child moved, or fails when it
            // was never open; the parent may still be where it was: it is
            // reached again from the target, and taken only if it is the
            // folder planned.
            const int again = OpenBelow(state->root.fd, parent->rel);
            if (again >= 0 &&
                SysFstatatCall(again, "", &about, AT_EMPTY_PATH) == 0 &&
                IdOf(about) == parent->id) {
                parent->fd = again;
            } else {
                if (again >= 0) SysCloseCall(again);
                ok = 0;
            }
        }
    }
    if (child->fd >= 0) SysCloseCall(child->fd);
    child->fd = -1;
    return ok;
}

void MarkDecision(Folder* folder, size_t index, Action action,
                  const std::string& reason) {
    Decision& decision = folder->decision[index];
    decision.action = action;
    decision.reason = reason;
}

// Looks through the folder below `folder` at `index` for mount points,
// where the mount table cannot be read: every entry at every depth is
// looked at, each found recorded in `staysBelow`. Returns 0, with the
// reason, when a folder cannot be listed or statx cannot tell.
int FindMountsWithin(State* state, Folder* folder, size_t index,
                     const FileId& id, std::string* why) {
    const char* name = folder->listing.Name(index);
    Folder inner;
    inner.rel = Below(folder->rel, name);
    if (!Descend(state, name, id, &inner, why)) return 0;
    int ok = 1;
    int error = 0;
    if (!ReadListing(inner.fd, &inner.listing, &error)) {
        *why =
            Format(_("cannot tell whether it holds a mount point: cannot "
                     "list '%s': %s"),
                   ShownName(Shown(state, inner.rel)).c_str(), strerror(error));
        ok = 0;
    }
    for (size_t at = 0; ok && at < inner.listing.Size(); ++at) {
        About about;
        if (!Look(state, inner.fd, inner.listing.Name(at), &about)) {
            if (errno == ENOENT) continue;
            *why = Format(_("cannot tell whether it holds a mount point: %s"),
                          strerror(errno));
            ok = 0;
            break;
        }
        const std::string rel = Below(inner.rel, inner.listing.Name(at));
        if (about.mountRoot < 0 && !about.mountKnown) {
            *why =
                _("cannot tell whether it holds a mount point: neither the "
                  "mount table nor statx can be read");
            ok = 0;
            break;
        }
        if (about.mountRoot == 1 || (about.mountKnown && folder->mountKnown &&
                                     about.mount != folder->mount)) {
            state->staysBelow[rel] = _(kIsMount);
        } else if (S_ISDIR(about.mode)) {
            ok = FindMountsWithin(state, &inner, at, about.id, why);
        }
    }
    if (!Ascend(state)) {
        *why = _("it moved while the request ran");
        ok = 0;
    }
    return ok;
}

// Plans the entry at `index` of `folder`, open at the chain's end: it goes
// whole unless it must stay or holds something that must, which is
// decided here; a folder to split is planned in turn.
void PlanEntry(State* state, Folder* folder, size_t index, size_t depth) {
    const char* name = folder->listing.Name(index);
    const unsigned char type = folder->listing.Type(index);
    const std::string rel = Below(folder->rel, name);
    const std::string* exact = nullptr;
    const char* stays = StaysBelowFor(state, rel, &exact);
    if (exact) {
        MarkDecision(folder, index, kStay, *exact);
        return;
    }
    // A folder is looked at once, to compare it with the trash folders and
    // the folders that hold one, and with the mount it should be on; so is
    // every entry where the mount table cannot be read.
    const int folderType = type == DT_DIR || type == DT_UNKNOWN;
    // In a folder that holds a trash, a link may be the home trash itself.
    const int mayBeTrash =
        type == DT_LNK && state->trashes.holding.count(folder->id);
    if (!folderType && !mayBeTrash && state->mountsKnown && !stays) return;
    About about;
    if (!Look(state, folder->fd, name, &about)) {
        if (errno == ENOENT) {
            MarkDecision(folder, index, kGone, "");
        } else {
            MarkDecision(folder, index, kStay,
                         Format(_("cannot look at it: %s"), strerror(errno)));
        }
        return;
    }
    folder->listing.SetType(index, S_ISDIR(about.mode) ? DT_DIR : DT_REG);
    if (about.mountRoot == 1 || (about.mountKnown && folder->mountKnown &&
                                 about.mount != folder->mount)) {
        MarkDecision(folder, index, kStay, _(kIsMount));
        return;
    }
    if (!S_ISDIR(about.mode)) {
        if (state->trashes.trashes.count(about.id)) {
            MarkDecision(folder, index, kKeep, _(kIsTrash));
            return;
        }
        if (!state->mountsKnown && about.mountRoot < 0) {
            MarkDecision(folder, index, kStay,
                         _("cannot tell whether it is a mount point: neither "
                           "the mount table nor statx can be read"));
        }
        return;
    }
    if (state->trashes.trashes.count(about.id)) {
        MarkDecision(folder, index, kKeep, _(kIsTrash));
        return;
    }
    const char* why =
        state->trashes.holding.count(about.id) ? _(kHoldsTrash) : stays;
    if (!why && !state->mountsKnown) {
        std::string reason;
        if (!FindMountsWithin(state, folder, index, about.id, &reason)) {
            MarkDecision(folder, index, kStay, reason);
            return;
        }
        why = StaysBelowFor(state, rel, &exact);
    }
    if (!why) {
        // A folder moves to another folder only when it can be written to
        // (its ".." changes), and then so could its entries: one that
        // cannot stays whole, said before the question, so that -n tells
        // what -y will do. Root may write anywhere.
        if (state->euid != 0 &&
            faccessat(folder->fd, name, W_OK | X_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM)) {
            MarkDecision(folder, index, kStay, _(kNotWritable));
        }
        return;
    }
    if (depth >= kDeepest) {
        // TRANSLATORS: %s is why it stays, as "it holds a mount point".
        MarkDecision(folder, index, kStay, Format(_("%s, too deep down"), why));
        return;
    }
    MarkDecision(folder, index, kSplit, why);
    std::unique_ptr<Folder> child(new Folder);
    child->rel = rel;
    std::string reason;
    if (!Descend(state, name, about.id, child.get(), &reason)) {
        MarkDecision(folder, index, kStay,
                     Format(_("%s: nothing in it moves"), reason.c_str()));
        return;
    }
    child->mountKnown = about.mountKnown;
    child->mount = about.mount;
    if (!child->mountKnown) {
        child->mountKnown = MountByPath(state, rel, &child->mount);
    }
    if (!PlanFolder(state, child.get(), depth + 1)) {
        MarkDecision(folder, index, kStay, child->listing.error);
    }
    if (!Ascend(state)) {
        MarkDecision(folder, index, kStay,
                     _("it moved while the request ran: nothing in it moves"));
    }
    folder->children[index] = std::move(child);
}

// Reads and plans the folder at the chain's end. Returns 0, the reason in
// its listing's error, when it cannot be listed.
int PlanFolder(State* state, Folder* folder, size_t depth) {
    int error = 0;
    folder->planned = 1;
    if (!ReadListing(folder->fd, &folder->listing, &error)) {
        folder->listing.error =
            Format(_("cannot list it: %s"), strerror(error));
        return 0;
    }
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        PlanEntry(state, folder, at, depth);
    }
    return 1;
}

// Counts what the plan of `folder` moves, for the question.
void CountPlan(const Folder* folder, EmptyCounts* counts) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end()) {
            if (folder->listing.Type(at) == DT_DIR) {
                ++counts->folders;
            } else {
                ++counts->files;
            }
        } else if (decision->second.action == kSplit) {
            auto child = folder->children.find(at);
            if (child != folder->children.end()) {
                CountPlan(child->second.get(), counts);
            }
        }
    }
}

// Says that the entry `rel` stays, unless said already, and records
// whether the run fails for it.
void SayStays(State* state, const std::string& rel, Decision* decision) {
    if (decision->action == kStay) state->failed = 1;
    if (decision->reported) return;
    decision->reported = 1;
    if (decision->action == kStay) ++state->counts.stayed;
    ReportStays(&state->progress, Shown(state, rel), decision->reason);
}

void ReportStaysIn(State* state, Folder* folder) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end() ||
            decision->second.action == kGone) {
            continue;
        }
        SayStays(state, Below(folder->rel, folder->listing.Name(at)),
                 &decision->second);
        auto child = folder->children.find(at);
        if (child != folder->children.end()) {
            ReportStaysIn(state, child->second.get());
        }
    }
}

// Prints the plan of `folder` in directory order. Returns 0 when standard
// output failed.
int PrintPlanOf(State* state, Folder* folder) {
    for (size_t at = 0; at < folder->listing.Size(); ++at) {
        const std::string rel = Below(folder->rel, folder->listing.Name(at));
        auto decision = folder->decision.find(at);
        if (decision == folder->decision.end()) {
            SayOut(ShownName(Shown(state, rel)) + "\n");
            continue;
        }
        if (decision->second.action == kGone) continue;
        SayStays(state, rel, &decision->second);
        auto child = folder->children.find(at);
        if (child != folder->children.end() &&
            !PrintPlanOf(state, child->second.get())) {
            return 0;
        }
    }
    return 1;
}

// The top folder of the device that the folder at the chain's end is on,
// within its mount: where its volume's trash lives. Found by climbing
// through ".." while the mount and the device stay the same. Empty when
// it cannot be told.
std::string TopdirOf(State* state, Folder* folder, dev_t device) {
    const auto key = std::make_pair(folder->mount, device);
    auto known = state->topdirs.find(key);
    if (known != state->topdirs.end()) return known->second;
    std::string path = Shown(state, folder->rel);
    int current = SysOpenatCall(folder->fd, ".", O_PATH | O_CLOEXEC);
    while (current >= 0 && path != "/") {
        const int up =
            SysOpenatCall(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        About here, above;
        if (up < 0 || !Look(state, current, "", &here) ||
            !Look(state, up, "", &above) || above.id.first != device ||
            above.id == here.id ||
            (above.mountKnown && above.mount != folder->mount) ||
            (!above.mountKnown && here.mountRoot == 1)) {
            if (up >= 0) SysCloseCall(up);
            break;
        }
        // Without statx, the mount table tells where the mount begins.
        if (!above.mountKnown) {
            uint64_t mount = 0;
            if (!MountHolding(state->trashes.mounts, ParentPath(path),
                              &mount) ||
                mount != folder->mount) {
                SysCloseCall(up);
                break;
            }
        }
        SysCloseCall(current);
        current = up;
        path = ParentPath(path);
    }
    if (current >= 0) SysCloseCall(current);
    state->topdirs[key] = path;
    return path;
}

// Records the trash folders of the volume whose top folder is `topdir`, so
// that the plan keeps them.
void RecordVolumeTrashes(State* state, const std::string& topdir) {
    RecordTrash(&state->trashes, JoinPath(topdir, ".Trash"), 0);
    const std::string uid = std::to_string(state->trashes.uid);
    RecordTrash(&state->trashes, JoinPath(topdir, ".Trash/" + uid), 0);
    RecordTrash(&state->trashes, JoinPath(topdir, ".Trash-" + uid), 0);
}

// The trash for the entries of `folder`, open at the chain's end, found
// once for the folder. Returns null with the reason when there is none.
TrashDir* FindTrashOf(State* state, Folder* folder, std::string* why);

TrashDir* TrashOf(State* state, Folder* folder, std::string* why) {
    if (!folder->trash && folder->trashWhy.empty()) {
        folder->trash = FindTrashOf(state, folder, &folder->trashWhy);
    }
    *why = folder->trashWhy;
    return folder->trash;
}

TrashDir* FindTrashOf(State* state, Folder* folder, std::string* why) {
    struct stat about;
    if (SysFstatatCall(folder->fd, "", &about, AT_EMPTY_PATH) != 0) {
        *why = Format(_("cannot look at its folder: %s"), strerror(errno));
        return nullptr;
    }
    if (!folder->mountKnown) {
        *why = _("the mount it lies on is not known");
        return nullptr;
    }
    const TrashSet& set = state->trashes;
    std::string topdir;
    if (!set.homeMountKnown || folder->mount != set.homeMount ||
        about.st_dev != set.homeDevice) {
        topdir = TopdirOf(state, folder, about.st_dev);
    }
    TrashDir* trash =
        TrashFor(&state->trashes, folder->mount, about.st_dev, topdir);
    if (!trash->usable) {
        *why = trash->reason;
        return nullptr;
    }
    return trash;
}

// The full path of the folder open as `fd`, from /proc; empty when it
// cannot be told.
std::string PathOfDescriptor(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = readlink(link, path, sizeof path - 1);
    if (size <= 0 || path[0] != '/') return "";
    return std::string(path, static_cast<size_t>(size));
}

// After a whole rename into `trash` as `movedAs`, with the mount table
// changed since the poll before it: 1 when a mount now lies inside what
// went, which was made between that poll and the rename.
int MountCarried(State* state, TrashDir* trash, const std::string& movedAs) {
    if (!MountsChanged(state)) return 0;
    const std::string files = PathOfDescriptor(trash->filesFd);
    if (files.empty()) return 0;
    const std::string moved = JoinPath(files, movedAs);
    for (const Mount& mount : state->trashes.mounts) {
        if (IsWithinFolder(mount.path, moved)) return 1;
    }
    return 0;
}

int IsSplitError(int error) {
    return error == EXDEV || error == EACCES || error == EPERM ||
           error == EBUSY || error == EINVAL;
}

void RunFolder(State* state, Folder* folder, size_t depth);

// Takes the folder entry at `index` of `folder` one level down, planning
// it now when it was not planned before the question.
void SplitNow(State* state, Folder* folder, size_t index, size_t depth) {
    auto& slot = folder->children[index];
    const char* name = folder->listing.Name(index);
    Decision& decision = folder->decision[index];
    if (!slot) {
        About about;
        std::unique_ptr<Folder> child(new Folder);
        child->rel = Below(folder->rel, name);
        std::string why;
        if (!Look(state, folder->fd, name, &about)) {
            decision.action = kStay;
            decision.reason =
                Format(_("cannot look at it: %s"), strerror(errno));
            SayStays(state, child->rel, &decision);
            return;
        }
        if (!Descend(state, name, about.id, child.get(), &why)) {
            decision.action = kStay;
            decision.reason = Format(_("%s: nothing in it moves"), why.c_str());
            SayStays(state, child->rel, &decision);
            return;
        }
        child->mountKnown = about.mountKnown;
        child->mount = about.mount;
        if (!child->mountKnown) {
            child->mountKnown = MountByPath(state, child->rel, &child->mount);
        }
        if (!PlanFolder(state, child.get(), depth + 1)) {
            decision.action = kStay;
            decision.reason = child->listing.error;
        }
        ReportStaysIn(state, child.get());
        if (!Ascend(state)) {
            decision.action = kStay;
            decision.reason = _("it moved while the request ran");
        }
        slot = std::move(child);
        if (decision.action == kStay) {
            SayStays(state, slot->rel, &decision);
            return;
        }
    }
    Folder* child = slot.get();
    std::string why;
    if (!Descend(state, name, child->id, child, &why)) {
        decision.action = kStay;
        decision.reason = Format(_("%s: nothing in it moves"), why.c_str());
        decision.reported = 0;
        SayStays(state, child->rel, &decision);
        return;
    }
    RunFolder(state, child, depth + 1);
    if (!Ascend(state)) {
        // What is left of `folder` cannot be reached as the folder planned.
        state->failed = 1;
        ReportStays(&state->progress, Shown(state, folder->rel),
                    _("it moved while the request ran: nothing more in it "
                      "moves"));
        folder->listing.Truncate(index + 1);
    }
}

void AfterFailedMove(State* state, Folder* folder, size_t index, size_t depth,
                     int error, const std::string& why);

// Records that the entry `shown` of `folder` went to `trash`, and names it
// with --verbose. Threads of the pool call it one at a time.
void Went(State* state, Folder* folder, TrashDir* trash,
          const std::string& shown) {
    CountWent(&state->volumesUsed, folder->mount, *trash, 1);
    if (state->options.verbose) {
        ReportMoved(&state->progress, shown,
                    trash->topdir.empty() ? std::string() : trash->path);
    }
}

// A rename moves the mounts below it without a change the table's poll
// reports: the table is read again.
void ReadMountsAgain(State* state) {
    if (ReadMountsFrom(state->trashes.mountTableFd, &state->trashes.mounts)) {
        PlaceMounts(state);
    }
}

// The entry at `index` went whole with a mount made inside it meanwhile,
// and was put back: it stays, and what it holds goes one level down.
void AfterMovedBack(State* state, Folder* folder, size_t index, size_t depth) {
    Decision& decision = folder->decision[index];
    decision.action = kSplit;
    decision.reason = _("it holds a mount point, made as it was moved");
    SayStays(state, Below(folder->rel, folder->listing.Name(index)), &decision);
    SplitNow(state, folder, index, depth);
}

// Moves the entry at `index` of `folder`, open at the chain's end, whole.
void MoveEntry(State* state, Folder* folder, size_t index, size_t depth) {
    const char* name = folder->listing.Name(index);
    const std::string rel = Below(folder->rel, name);
    const std::string shown = Shown(state, rel);
    // A mount made since the table was read keeps the entry in place,
    // whether this poll or an earlier one found it.
    MountsChanged(state);
    const std::string* exact = nullptr;
    const char* stays = StaysBelowFor(state, rel, &exact);
    if (exact || stays) {
        Decision& decision = folder->decision[index];
        decision.action = exact ? kStay : kSplit;
        decision.reason = exact ? *exact : stays;
        SayStays(state, rel, &decision);
        if (!exact) SplitNow(state, folder, index, depth);
        return;
    }
    std::string why;
    TrashDir* trash = TrashOf(state, folder, &why);
    if (!trash) {
        state->failed = 1;
        ++state->counts.stayed;
        ReportRefusal(&state->progress, shown, why);
        return;
    }
    std::string original = shown;
    if (!trash->topdir.empty()) {
        // A volume's trash records where the entry was, from its top.
        if (!IsWithinFolder(shown, trash->topdir) || shown == trash->topdir) {
            state->failed = 1;
            ++state->counts.stayed;
            ReportRefusal(&state->progress, shown,
                          Format(_("it is not below its volume's top folder "
                                   "'%s'"),
                                 ShownName(trash->topdir).c_str()));
            return;
        }
        original =
            shown.substr(trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    }
    int error = 0;
    std::string movedAs;
    if (MoveToTrash(trash, folder->fd, name, original, DeletionDateNow(state),
                    &error, &why, &movedAs)) {
        if (MountCarried(state, trash, movedAs)) {
            if (MoveBack(trash, movedAs, folder->fd, name)) {
                ReadMountsAgain(state);
                AfterMovedBack(state, folder, index, depth);
                return;
            }
            // The final look at the trashes names it as a danger.
        }
        ++state->counts.went;
        Went(state, folder, trash, shown);
        ShowProgress(&state->progress, state->counts.went);
        return;
    }
    AfterFailedMove(state, folder, index, depth, error, why);
}

// What follows a whole rename of the entry at `index` that failed with
// `error`, for the reason `why`: the entry stays, said so, or a folder
// gives up what it holds one level down.
void AfterFailedMove(State* state, Folder* folder, size_t index, size_t depth,
                     int error, const std::string& why) {
    const char* name = folder->listing.Name(index);
    const std::string shown = Shown(state, Below(folder->rel, name));
    if (error == ENOENT) {
        // Gone since it was listed: another run took it, or its owner.
        ++state->counts.vanished;
        return;
    }
    const int isFolder = folder->listing.Type(index) == DT_DIR;
    if (isFolder && IsSplitError(error)) {
        // A folder that cannot be written cannot give up what it holds
        // either: it stays whole, said once.
        if ((error == EACCES || error == EPERM) &&
            faccessat(folder->fd, name, W_OK | X_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM)) {
            state->failed = 1;
            ++state->counts.stayed;
            ReportRefusal(
                &state->progress, shown,
                Format(_("%s; it cannot be written to, so nothing in it can "
                         "leave it"),
                       why.c_str()));
            return;
        }
        // The folder itself stays, whatever of it goes one level down.
        state->failed = 1;
        ++state->counts.stayed;
        ReportRefusal(&state->progress, shown, why);
        Decision& decision = folder->decision[index];
        decision.action = kSplit;
        decision.reported = 1;
        SplitNow(state, folder, index, depth);
        return;
    }
    state->failed = 1;
    ++state->counts.stayed;
    ReportRefusal(&state->progress, shown, why);
}

// An entry a thread of the pool leaves to the request's own thread, and
// why.
struct Later {
    enum Kind { kAgain, kFailed, kMovedBack } kind = kAgain;
    size_t index = 0;
    int error = 0;
    std::string why;
    bool operator<(const Later& other) const { return index < other.index; }
};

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
    std::mutex lock;  // the mount table and what it says, and `later`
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
    State* state = nullptr;
    Folder* folder = nullptr;
    Pool* pool = nullptr;
    TrashDir* trash = nullptr;
    MoveBatch batch;
    std::string date;
    time_t dateTime = -1;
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

// 1 when the entry `index` may still go whole: no stop asked for, and no
// mount made since below it.
int StillGoes(Worker* worker, size_t index) {
    if (StopRequested()) return 0;
    const std::string rel =
        Below(worker->folder->rel, worker->folder->listing.Name(index));
    std::lock_guard<std::mutex> held(worker->pool->lock);
    MountsChanged(worker->state);
    const std::string* exact = nullptr;
    return !StaysBelowFor(worker->state, rel, &exact);
}

// What became of the entry `index` of a batch that was flushed.
void Done(Worker* worker, size_t index, int moved, int error,
          const std::string& why, const std::string& movedAs) {
    Pool* pool = worker->pool;
    Folder* folder = worker->folder;
    if (moved) {
        const char* name = folder->listing.Name(index);
        std::lock_guard<std::mutex> held(pool->lock);
        if (MountCarried(worker->state, worker->trash, movedAs) &&
            MoveBack(worker->trash, movedAs, folder->fd, name)) {
            ReadMountsAgain(worker->state);
            Later later;
            later.kind = Later::kMovedBack;
            later.index = index;
            pool->later.push_back(later);
            return;
        }
        ++pool->went;
        Went(worker->state, folder, worker->trash,
             Shown(worker->state, Below(folder->rel, name)));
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
    State* state = worker->state;
    Folder* folder = worker->folder;
    TrashDir* trash = worker->trash;
    const char* name = folder->listing.Name(index);
    const std::string rel = Below(folder->rel, name);
    {
        // The table as last polled: a mount made since is found by the
        // poll before the rename, and the info file then removed.
        std::lock_guard<std::mutex> held(worker->pool->lock);
        const std::string* exact = nullptr;
        if (StaysBelowFor(state, rel, &exact)) {
            Later later;
            later.index = index;
            worker->pool->later.push_back(later);
            return 0;
        }
    }
    const std::string shown = Shown(state, rel);
    std::string original = shown;
    if (!trash->topdir.empty()) {
        if (!IsWithinFolder(shown, trash->topdir) || shown == trash->topdir) {
            Leave(worker, index, Later::kAgain);
            return 0;
        }
        original =
            shown.substr(trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    }
    const time_t now = time(nullptr);
    if (now != worker->dateTime) {
        worker->dateTime = now;
        worker->date = FormatDeletionDate(now);
    }
    std::string why;
    if (!PrepareMove(trash, name, original, worker->date, move, &why)) {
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
    return [worker](size_t tag) { return StillGoes(worker, tag); };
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
    ShowProgress(&worker->state->progress,
                 worker->state->counts.went + worker->pool->went);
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
            AddPrepared(&worker->batch, worker->folder->fd, std::move(move),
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
            AddPrepared(&worker->batch, worker->folder->fd,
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

// Moves the entries of `folder` that go whole: on the request's own
// thread alone, or with `threads` - 1 more that write the info files while
// it moves the entries. Returns the entries left to that thread, in
// directory order, with those the pool never took.
std::vector<Later> MoveWithPool(State* state, Folder* folder,
                                const std::vector<size_t>& work,
                                TrashDir* trash, unsigned threads) {
    Pool pool;
    pool.work = &work;
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back(new Worker);
        workers.back()->state = state;
        workers.back()->folder = folder;
        workers.back()->pool = &pool;
        workers.back()->trash = trash;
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
    state->counts.went += pool.went;
    state->counts.vanished += pool.vanished;
    for (size_t at = pool.next.load(); at < work.size(); ++at) {
        Later untaken;
        untaken.index = work[at];
        pool.later.push_back(untaken);
    }
    std::sort(pool.later.begin(), pool.later.end());
    return pool.later;
}

// Empties `folder`, open at the chain's end, as planned.
void RunFolder(State* state, Folder* folder, size_t depth) {
    std::vector<size_t> plain;
    const PoolSize& size = state->poolSize;
    std::string why;
    TrashDir* trash = nullptr;
    // Every entry that goes whole goes through a batch, on the threads of a
    // pool where there are many.
    const size_t whole = folder->listing.Size() - folder->decision.size();
    const unsigned threads = whole >= size.threshold ? size.threads : 1;
    if (whole > 0 && (trash = TrashOf(state, folder, &why)) != nullptr) {
        for (size_t at = 0; at < folder->listing.Size(); ++at) {
            if (!folder->decision.count(at)) plain.push_back(at);
        }
    }
    std::vector<Later> later;
    if (!plain.empty()) {
        later = MoveWithPool(state, folder, plain, trash, threads);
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
            SayStays(state, Below(folder->rel, folder->listing.Name(at)),
                     &decision->second);
            SplitNow(state, folder, at, depth);
        } else if (decision->second.action == kGone) {
            ++state->counts.vanished;
        } else {
            SayStays(state, Below(folder->rel, folder->listing.Name(at)),
                     &decision->second);
        }
        if (state->counts.stoppedBy) return;
    }
}

// Names each mount that lies below a trash folder this request used: its
// files would go with the next emptying of the trash. Returns how many.
size_t NameMountsInTrashes(State* state) {
    MountsChanged(state);
    std::vector<const TrashDir*> used;
    if (state->trashes.home.usable) used.push_back(&state->trashes.home);
    for (const auto& volume : state->trashes.volumes) {
        if (volume.second.usable) used.push_back(&volume.second);
    }
    size_t found = 0;
    for (const TrashDir* trash : used) {
        const std::string files = PathOfDescriptor(trash->filesFd);
        if (files.empty()) continue;
        for (const Mount& mount : state->trashes.mounts) {
            if (mount.path.size() > files.size() &&
                IsWithinFolder(mount.path, files)) {
                ReportMountInTrash(&state->progress, mount.path);
                ++found;
            }
        }
    }
    return found;
}

// Raises the soft open-file limit to the hard one for the request, and
// keeps no more levels open than a quarter of what it then is. Returns 1,
// with `saved` to restore, when the limit was raised.
int WidenFileLimit(State* state, struct rlimit* saved) {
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
        state->keptLevels = static_cast<size_t>(limit / 4);
        if (state->keptLevels < 2) state->keptLevels = 2;
    }
    return raised;
}

// Names the target and why it cannot be emptied.
void CannotEmpty(const State* state, const std::string& why) {
    Say(Format(_("binit: cannot empty '%s': %s\n"),
               ShownName(state->folder).c_str(), why.c_str()));
}

}  // namespace

namespace {

// Threads pay where a folder has many entries to move whole: each overlaps
// one entry's info file with another's rename, the file system's rename
// lock being the one thing they wait for, so more than a few only spin.
const unsigned kPoolThreads = 3;
const size_t kPoolThreshold = 128;

// The pool's size for this machine. BINIT_POOL=THREADS[,FROM] sets it for
// the tests and the benchmarks: THREADS threads from FROM entries on (0 by
// default there, so that small trees exercise the pool).
PoolSize ChoosePoolSize() {
    PoolSize size;
    const unsigned cores = std::thread::hardware_concurrency();
    size.threads = cores == 0 ? 1 : std::min(cores, kPoolThreads);
    size.threshold = kPoolThreshold;
    const char* forced = getenv("BINIT_POOL");
    if (forced && *forced) {
        char* end = nullptr;
        const unsigned long threads = strtoul(forced, &end, 10);
        size.threads = threads >= 1 && threads <= 64
                           ? static_cast<unsigned>(threads)
                           : size.threads;
        size.threshold = *end == ',' ? strtoul(end + 1, nullptr, 10) : 0;
    }
    return size;
}

}  // namespace

Emptying::Emptying(const std::string& folder, const EmptyOptions& options)
    : state_(new State) {
    state_->folder = folder;
    state_->options = options;
    state_->poolSize = ChoosePoolSize();
}

Emptying::~Emptying() {
    State* state = state_.get();
    while (state->chain.size() > 1) Ascend(state);
    if (state->limitWidened) setrlimit(RLIMIT_NOFILE, &state->savedLimit);
    if (state->root.fd >= 0) SysCloseCall(state->root.fd);
    if (state->trashesBegun) EndTrashSet(&state->trashes);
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
    // The plan opens folders on the way down to a mount too.
    state->limitWidened = WidenFileLimit(state, &state->savedLimit);
    root->fd = SysOpenatCall(AT_FDCWD, state->folder.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root->fd < 0) {
        CannotEmpty(state, strerror(errno));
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
                           : state->folder;
    }
    BeginTrashSet(&state->trashes);
    state->trashesBegun = 1;
    state->mountsKnown =
        state->trashes.mountTableFd >= 0 && !state->trashes.mounts.empty();
    root->mountKnown = about.mountKnown;
    root->mount = about.mount;
    if (!root->mountKnown)
        root->mountKnown = MountByPath(state, "", &root->mount);
    PlaceMounts(state);
    state->chain.push_back(root);
    // The trash folders of the target's own volume are known before the
    // target is compared with them.
    if (root->mountKnown) {
        RecordVolumeTrashes(state, TopdirOf(state, root, about.id.first));
    }
    const int relation = TrashRelation(root->fd, state->trashes);
    if (relation) {
        CannotEmpty(state, relation == 1 ? _(kIsTrash)
                                         : _("it is inside a trash folder"));
        return 0;
    }
    if (!PlanFolder(state, root, 0)) {
        CannotEmpty(state, root->listing.error);
        return 0;
    }
    CountPlan(root, &state->counts);
    return 1;
}

void Emptying::ReportKnownStays() {
    State* state = state_.get();
    state->staysReported = 1;
    ReportStaysIn(state, &state->root);
}

int Emptying::PrintPlan() {
    State* state = state_.get();
    state->staysReported = 1;
    return PrintPlanOf(state, &state->root);
}

int Emptying::Run() {
    State* state = state_.get();
    if (!state->staysReported) ReportKnownStays();
    if (state->options.dryRun) return !state->failed;
    // Every info file records the entry under the target's path: after the
    // question, that path must still lead to the folder that was listed.
    struct stat now;
    if (lstat(state->shown.c_str(), &now) != 0 || IdOf(now) != state->root.id) {
        state->failed = 1;
        CannotEmpty(state, _(kNotListed));
        return 0;
    }
    BeginProgress(&state->progress,
                  state->counts.folders + state->counts.files);
    BeginStopSignals();
    RunFolder(state, &state->root, 0);
    EndStopSignals();
    // Nothing is said to have gone before the renames into the trash are
    // durable.
    std::vector<std::string> unsynced;
    if (!SyncTrashes(&state->trashes, &unsynced)) {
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
    ReportHiddenTrashes(&state->progress, state->volumesUsed);
    ClearProgress(&state->progress);
    return !state->failed && !state->counts.stoppedBy &&
           !state->counts.mountsInTrash;
}
