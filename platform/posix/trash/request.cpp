// One trash request: the post-order list read from its end, top-down, so
// that each entry whose folder is not moved (the root's entries, and those
// of folders that must stay) goes whole, with everything below it, in one
// rename. A folder that is a mount point or a trash folder, or holds one,
// or whose own rename fails, stays, and its entries are taken the same way
// one level down. Only the folders on the way to such entries are opened,
// one component at a time without following links, each checked against
// the folder the listing saw.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/posix/path_text.h"
#include "platform/posix/report.h"
#include "platform/posix/sys_calls.h"
#include "platform/posix/trash/trash.h"
#include "platform/posix/trash/trash_parts.h"
#include "platform/posix/trash/trash_text.h"

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The most folders above the current one that stay open, so that climbing
// back costs nothing; deeper trees climb through "..". Never more than a
// quarter of the open-file limit, which leaves room for the trash folders
// and everything else the process holds.
const size_t kKeptLevels = 256;

const char kHoldsMount[] = "it holds a mount point";
const char kHoldsTrash[] = "it holds a trash folder";

FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

struct Item {
    const char* text;
    size_t size;
};

// One folder on the way from the root down to the folder of the entry in
// hand.
struct Level {
    std::string path;
    FileId id;
    int fd;          // kept open to climb back to, or -1
    int mountKnown;  // -1: not looked at yet
    uint64_t mount;
};

struct Request {
    const TrashJob* job = nullptr;
    std::vector<Item> items;
    std::deque<std::string> made;  // absolute forms of relative entries
    std::string root;
    std::string resolvedRoot;  // `root` with links resolved
    TrashSet trashes;
    // Entries that must stay, and the folders of the request that hold
    // one, spelt as the list spells them.
    std::unordered_set<std::string> mountPoints;
    // Each folder that stays for what it holds, and what that is.
    std::unordered_map<std::string, const char*> splits;
    std::unordered_set<std::string> named;  // mount points said to stay
    std::unordered_set<std::string> taken;  // split folders whose entries
                                            // were taken
    std::vector<Level> levels;              // the root first
    size_t keptLevels = kKeptLevels;
    int folderFd = -1;    // open on levels.back()
    std::string blocked;  // nothing below this folder moves; empty: none
    size_t went = 0;
    int refused = 0;
    int stopped = 0;
    Progress progress;
    time_t dateTime = -1;
    std::string date;
    // Entries of the current folder prepared and waiting to move, and for
    // each (by its tag) where it is in the list.
    MoveBatch batch;
    struct Unit {
        size_t index, first;
        int retake;  // its plan changed before it moved: taken again
    };
    std::unordered_map<size_t, Unit> units;  // by tag, until reported
    size_t nextTag = 0;
    int mountsLooked = 0;  // in this batch's moving: the table was polled
    int mountsMoved = 0;   // and the mounts had changed
    // Units to take again once the batch has gone: folders whose rename
    // failed, to empty one level down, and entries whose plan changed.
    std::vector<Unit> later;
};

const std::string& DeletionDateNow(Request* request) {
    const time_t now = time(nullptr);
    if (now != request->dateTime) {
        request->dateTime = now;
        request->date = FormatDeletionDate(now);
    }
    return request->date;
}

// `path`, which lies in the root, with the root's links resolved.
std::string Resolved(const Request* request, const std::string& path) {
    if (path.size() == request->root.size()) return request->resolvedRoot;
    const size_t skip = request->root == "/" ? 1 : request->root.size() + 1;
    return JoinPath(request->resolvedRoot, path.substr(skip));
}

// Marks every folder of the request that holds `path`: each stays, and its
// entries are taken one level down.
void SplitFoldersHolding(Request* request, const std::string& path,
                         const char* why) {
    for (std::string folder = ParentPath(path);
         folder.size() > request->root.size() &&
         IsWithinFolder(folder, request->root);
         folder = ParentPath(folder)) {
        if (!request->splits.emplace(folder, why).second) break;
    }
}

// The mounts below the root, from the table last read, spelt as the list
// spells them: each stays, and its folders are split.
void PlaceMounts(Request* request) {
    request->mountPoints.clear();
    for (const Mount& mount : request->trashes.mounts) {
        if (mount.path.size() <= request->resolvedRoot.size() ||
            !IsWithinFolder(mount.path, request->resolvedRoot)) {
            continue;
        }
        const size_t skip =
            request->resolvedRoot == "/" ? 1 : request->resolvedRoot.size() + 1;
        const std::string spelt =
            JoinPath(request->root, mount.path.substr(skip));
        request->mountPoints.insert(spelt);
        SplitFoldersHolding(request, spelt, kHoldsMount);
    }
}

// What must stay, found before anything moves: the mounts below the root,
// those the listing saw and those /proc/self/mountinfo names, and the
// trash folders the listing saw.
void FindWhatStays(Request* request) {
    const ListingSeen* seen = request->job->seen;
    if (seen) {
        for (const std::string& mount : seen->mountRoots) {
            SplitFoldersHolding(request, mount, kHoldsMount);
        }
        for (const std::string& trash : seen->trashes) {
            SplitFoldersHolding(request, trash, kHoldsTrash);
        }
    }
    PlaceMounts(request);
    SplitFoldersHolding(request, request->trashes.homeTrash, kHoldsTrash);
}

// Reads the mounts again when the table says they changed since the last
// read, so that a mount made while the request runs keeps its folders in
// place. Returns 1 when they were read again. One poll when nothing
// changed.
int MountsChanged(Request* request) {
    if (!MountTableChanged(request->trashes.mountTableFd) ||
        !ReadMountsFrom(request->trashes.mountTableFd,
                        &request->trashes.mounts)) {
        return 0;
    }
    PlaceMounts(request);
    return 1;
}

// Names each mount point that stays and was not in the list (made after
// the listing), in the root or in a folder whose entries were taken.
void NameUnlistedMounts(Request* request) {
    for (const std::string& mount : request->mountPoints) {
        const std::string folder = ParentPath(mount);
        if (request->named.count(mount) ||
            (folder != request->root && !request->taken.count(folder)) ||
            (!request->blocked.empty() &&
             IsWithinFolder(mount, request->blocked))) {
            continue;
        }
        request->refused = 1;
        ReportStays(&request->progress, mount,
                    "it is a mount point, made after the folder was listed");
    }
}

// Names each mount that lies below a trash folder this request used: its
// files would go with the next emptying of the trash. Returns how many.
size_t NameMountsInTrashes(Request* request) {
    MountsChanged(request);
    std::vector<std::string> used;
    if (request->trashes.home.usable) {
        used.push_back(request->trashes.home.path);
    }
    for (const auto& volume : request->trashes.volumes) {
        if (volume.second.usable) used.push_back(volume.second.path);
    }
    size_t found = 0;
    for (const std::string& trash : used) {
        char resolved[PATH_MAX];
        const std::string real =
            realpath(trash.c_str(), resolved) ? resolved : trash;
        for (const Mount& mount : request->trashes.mounts) {
            if (mount.path.size() > real.size() &&
                IsWithinFolder(mount.path, real)) {
                ReportMountInTrash(&request->progress, mount.path);
                ++found;
            }
        }
    }
    return found;
}

void ReleaseFolders(Request* request) {
    for (Level& level : request->levels) {
        if (level.fd >= 0) SysCloseCall(level.fd);
    }
    request->levels.clear();
    if (request->folderFd >= 0) SysCloseCall(request->folderFd);
    request->folderFd = -1;
}

// The file the listing saw at `path`; 0 when it listed no folder there.
int ListedId(const Request* request, const std::string& path, FileId* id) {
    const ListingSeen* seen = request->job->seen;
    if (!seen) return 0;
    auto found = seen->folders.find(path);
    if (found == seen->folders.end()) return 0;
    *id = found->second;
    return 1;
}

// Stops everything below `folder` from moving, and says so once.
void Block(Request* request, const std::string& folder,
           const std::string& why) {
    request->blocked = folder;
    request->refused = 1;
    ReportStays(&request->progress, folder, why + ": nothing in it moves");
}

// Opens the root as the first level. Returns 0, everything below it
// blocked, when it is not the folder that was listed or lies in a trash.
int OpenRoot(Request* request) {
    ReleaseFolders(request);
    const int fd = SysOpenatCall(AT_FDCWD, request->root.c_str(), kFolderFlags);
    struct stat about;
    if (fd < 0 || SysFstatatCall(fd, "", &about, AT_EMPTY_PATH) != 0) {
        Block(request, request->root,
              std::string("cannot open it: ") + strerror(errno));
        if (fd >= 0) SysCloseCall(fd);
        return 0;
    }
    FileId listed;
    if (ListedId(request, request->root, &listed) && listed != IdOf(about)) {
        SysCloseCall(fd);
        Block(request, request->root,
              "it is no longer the folder that was listed");
        return 0;
    }
    request->folderFd = fd;
    request->levels.push_back({request->root, IdOf(about), -1, -1, 0});
    // The trash folders of the root's own volume are known before the root
    // is checked against them.
    uint64_t mount;
    if (MountIdOf(fd, request->resolvedRoot, request->trashes.mounts, &mount)) {
        for (const Mount& known : request->trashes.mounts) {
            if (known.id != mount) continue;
            RecordTrash(&request->trashes, JoinPath(known.path, ".Trash"), 0);
            RecordTrash(
                &request->trashes,
                JoinPath(known.path,
                         ".Trash-" + std::to_string(request->trashes.uid)),
                0);
        }
    }
    for (const FileId& id : ClimbToRoot(fd)) {
        if (request->trashes.trashes.count(id)) {
            ReleaseFolders(request);
            Block(request, request->root, "it is in the trash");
            return 0;
        }
    }
    return 1;
}

// Climbs one level: to the folder kept open on the way down, or through
// "..", which must then be that same folder. Returns 0 when it is not; the
// folders are then released, to be opened again from the root.
int ClimbOneLevel(Request* request) {
    Level& above = request->levels[request->levels.size() - 2];
    if (above.fd >= 0) {
        SysCloseCall(request->folderFd);
        request->folderFd = above.fd;
        above.fd = -1;
        request->levels.pop_back();
        return 1;
    }
    const int up = SysOpenatCall(request->folderFd, "..", kFolderFlags);
    struct stat about;
    if (up < 0 || SysFstatatCall(up, "", &about, AT_EMPTY_PATH) != 0 ||
        IdOf(about) != above.id) {
        // The folder in hand moved while the request ran: what is above it
        // is found again from the root, by its path.
        if (up >= 0) SysCloseCall(up);
        ReleaseFolders(request);
        return 0;
    }
    SysCloseCall(request->folderFd);
    request->folderFd = up;
    request->levels.pop_back();
    return 1;
}

// Opens the next component of `folder` below the current level, without
// following a link. Returns 0, that folder blocked, when it cannot be
// opened or is not the folder the listing saw there.
int DescendOneLevel(Request* request, const std::string& folder) {
    const std::string& here = request->levels.back().path;
    const size_t start = here == "/" ? 1 : here.size() + 1;
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string component = folder.substr(start, end - start);
    const std::string path = folder.substr(0, end);
    if (component.empty() || component == "." || component == "..") {
        Block(request, path, "its path is not plain");
        return 0;
    }
    const int down = SysOpenatCall(request->folderFd, component.c_str(),
                                   kFolderFlags | O_NOFOLLOW);
    struct stat about;
    if (down < 0 || SysFstatatCall(down, "", &about, AT_EMPTY_PATH) != 0) {
        const int error = errno;
        if (down >= 0) SysCloseCall(down);
        Block(request, path,
              error == ENOTDIR || error == ELOOP
                  ? std::string("it is no longer the folder that was listed")
                  : std::string("cannot open it: ") + strerror(error));
        return 0;
    }
    FileId listed;
    if (ListedId(request, path, &listed) && listed != IdOf(about)) {
        SysCloseCall(down);
        Block(request, path, "it is no longer the folder that was listed");
        return 0;
    }
    if (request->levels.size() <= request->keptLevels) {
        request->levels.back().fd = request->folderFd;
    } else {
        SysCloseCall(request->folderFd);
    }
    request->levels.push_back({path, IdOf(about), -1, -1, 0});
    request->folderFd = down;
    return 1;
}

// Moves every pending batch of the current folder; see MoveBatches.
void FlushMoves(Request* request, int commit);

// Makes `folder` the current level, the batch of the folder left moved
// first. Returns 0 when it cannot be reached the way the listing saw it;
// what is below it is then blocked.
int ReachFolder(Request* request, const std::string& folder) {
    if (!request->levels.empty() && request->levels.back().path == folder) {
        return 1;
    }
    FlushMoves(request, 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (request->levels.empty() && !OpenRoot(request)) return 0;
        int climbed = 1;
        while (request->levels.size() > 1 &&
               !IsWithinFolder(folder, request->levels.back().path)) {
            if (!ClimbOneLevel(request)) {
                climbed = 0;
                break;
            }
        }
        if (climbed) break;
    }
    if (request->levels.empty()) return 0;
    while (request->levels.back().path != folder) {
        if (!DescendOneLevel(request, folder)) return 0;
    }
    return 1;
}

// The trash for entries of the current folder. Returns null, with the
// reason, when its mount cannot be told.
TrashDir* CurrentTrash(Request* request, std::string* reason) {
    Level& level = request->levels.back();
    if (level.mountKnown < 0) {
        level.mountKnown =
            MountIdOf(request->folderFd, Resolved(request, level.path),
                      request->trashes.mounts, &level.mount);
    }
    if (!level.mountKnown) {
        *reason = "the mount it lies on is not known";
        return nullptr;
    }
    return TrashForMount(&request->trashes, level.mount);
}

int IsSplitError(int error) {
    return error == EXDEV || error == EACCES || error == EPERM ||
           error == EBUSY || error == EINVAL;
}

void EmptyRange(Request* request, size_t low, size_t high);

// What to do with one entry whose folder is not moved.
enum UnitPlan {
    kMoveWhole,
    kSplit,
    kStayMount,
    kStayTrash,
    kLookAtIt,  // the listing saw a trash's identity: look again
    kVanished,
    kUnreached  // its folder could not be reached; said already
};

// The plan for the entry at `path`; `why` says why a folder is split.
UnitPlan PlanUnit(Request* request, const std::string& path, const char** why) {
    const ListingSeen* seen = request->job->seen;
    if ((seen && seen->mountRoots.count(path)) ||
        request->mountPoints.count(path)) {
        return kStayMount;
    }
    if ((seen && seen->trashes.count(path)) ||
        path == request->trashes.homeTrash) {
        return kStayTrash;
    }
    // An identity seen by the listing may since be another file's (an
    // entry deleted, its inode reused by a trash folder made since): only
    // an entry that is there now is compared, and a dry run trusts the
    // listing.
    FileId id;
    if (ListedId(request, path, &id) && (request->trashes.trashes.count(id) ||
                                         request->trashes.holding.count(id))) {
        if (!request->job->dryRun) return kLookAtIt;
        *why = kHoldsTrash;
        return request->trashes.trashes.count(id) ? kStayTrash : kSplit;
    }
    auto split = request->splits.find(path);
    if (split != request->splits.end()) {
        *why = split->second;
        return kSplit;
    }
    return kMoveWhole;
}

// Without a listing to go by, the entry itself is looked at: it stays when
// it is a trash folder, and is split when it holds one. With `vanished`,
// an entry that is not there is said to have vanished; else the rename
// says what is wrong.
UnitPlan PlanUnlisted(Request* request, const std::string& name,
                      const char** why, UnitPlan otherwise, int vanished) {
    struct stat about;
    if (SysFstatatCall(request->folderFd, name.c_str(), &about,
                       AT_SYMLINK_NOFOLLOW) != 0) {
        return vanished && errno == ENOENT ? kVanished : kMoveWhole;
    }
    if (request->trashes.trashes.count(IdOf(about))) return kStayTrash;
    if (request->trashes.holding.count(IdOf(about))) {
        *why = kHoldsTrash;
        return kSplit;
    }
    return otherwise;
}

// The plan for the entry `name` at `path`, looking at it where the
// listing cannot tell.
UnitPlan PlanOf(Request* request, const std::string& path,
                const std::string& name, const char** why) {
    UnitPlan plan = PlanUnit(request, path, why);
    if (plan == kLookAtIt) {
        if (!ReachFolder(request, ParentPath(path))) return kUnreached;
        auto split = request->splits.find(path);
        if (split != request->splits.end()) *why = split->second;
        return PlanUnlisted(
            request, name, why,
            split == request->splits.end() ? kMoveWhole : kSplit, 1);
    }
    if (plan == kMoveWhole && !request->job->dryRun && !request->job->seen) {
        if (!ReachFolder(request, ParentPath(path))) return kUnreached;
        return PlanUnlisted(request, name, why, kMoveWhole, 0);
    }
    return plan;
}

// Moves the pending batches of the current folder (with `pass`, only
// the one synced while this one was prepared, this one's sync started):
// info files made durable, then entries renamed; with `commit` 0 (a
// stop), abandoned. An entry whose plan changed since it was prepared (a
// mount made meanwhile) is left for TakeUnit to take again.
void MoveBatches(Request* request, int commit, int pass) {
    request->mountsLooked = request->mountsMoved = 0;
    const MoveStill still = [request](size_t tag) {
        if (!request->mountsLooked) {
            request->mountsLooked = 1;
            request->mountsMoved = MountsChanged(request);
        }
        if (!request->mountsMoved) return 1;
        const Item& item = request->items[request->units.at(tag).index];
        const char* why = "";
        return PlanUnit(request, std::string(item.text, item.size), &why) ==
                       kMoveWhole
                   ? 1
                   : 0;
    };
    const MoveDone done = [request, commit](size_t tag, int moved, int error,
                                            const std::string& reason) {
        Request::Unit unit = request->units.at(tag);
        request->units.erase(tag);
        const size_t whole = unit.index - unit.first + 1;
        if (moved) {
            request->went += whole;
            ShowProgress(&request->progress, request->went);
            return;
        }
        if (error < 0) {
            unit.retake = 1;
            request->later.push_back(unit);
            return;
        }
        if (!commit) return;  // stays, as the summary says
        const Item& item = request->items[unit.index];
        request->refused = 1;
        ReportRefusal(&request->progress, std::string(item.text, item.size),
                      reason);
        // A folder that cannot go whole may still give up what it holds.
        if (whole > 1 && IsSplitError(error)) request->later.push_back(unit);
    };
    if (pass) {
        PassBatch(&request->batch, still, done);
    } else {
        FlushBatch(&request->batch, commit, still, done);
    }
}

void FlushMoves(Request* request, int commit) {
    MoveBatches(request, commit, 0);
}

// Takes the entry at `index`, whose subtree is the entries from `first` up
// to it.
void TakeUnit(Request* request, size_t index, size_t first) {
    const Item& item = request->items[index];
    const std::string path(item.text, item.size);
    const size_t whole = index - first + 1;
    if (!request->blocked.empty() && IsWithinFolder(path, request->blocked)) {
        return;
    }
    const std::string name = LastComponent(path);
    if (name.empty() || name == "." || name == ".." ||
        !IsBelowFolder(item.text, item.size, request->root)) {
        request->refused = 1;
        ReportRefusal(
            &request->progress, path,
            "it is not an entry below '" + ShownName(request->root) + "'");
        return;
    }
    const char* why = "";
    UnitPlan plan = PlanOf(request, path, name, &why);
    // A mount made since the table was read is found before the rename
    // that would carry it into the trash.
    if (plan == kMoveWhole && !request->job->dryRun && MountsChanged(request)) {
        plan = PlanOf(request, path, name, &why);
    }
    switch (plan) {
        case kUnreached:
        case kLookAtIt:
            return;
        case kVanished:
            request->refused = 1;
            ReportRefusal(&request->progress, path, "it vanished");
            return;
        case kStayMount:
            request->refused = 1;
            request->named.insert(path);
            ReportStays(&request->progress, path, "it is a mount point");
            return;
        case kStayTrash:
            request->refused = 1;
            ReportStays(&request->progress, path, "it is a trash folder");
            return;
        case kSplit:
            request->refused = 1;
            ReportStays(&request->progress, path, why);
            request->taken.insert(path);
            EmptyRange(request, first, index);
            return;
        case kMoveWhole:
            break;
    }
    if (request->job->dryRun) {
        SayOut(ShownName(path) + "\n");
        request->went += whole;
        return;
    }
    if (!ReachFolder(request, ParentPath(path))) return;
    std::string reason;
    TrashDir* trash = CurrentTrash(request, &reason);
    if (trash && !trash->usable) reason = trash->reason;
    if (!trash || !trash->usable) {
        request->refused = 1;
        ReportRefusal(&request->progress, path, reason);
        return;
    }
    std::string original = path;
    if (!trash->topdir.empty()) {
        // A volume's trash records where the entry was, from the top.
        const std::string resolved = Resolved(request, path);
        if (!IsWithinFolder(resolved, trash->topdir) ||
            resolved == trash->topdir) {
            request->refused = 1;
            ReportRefusal(&request->progress, path,
                          "it is not below its volume's top folder '" +
                              ShownName(trash->topdir) + "'");
            return;
        }
        original = resolved.substr(
            trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    }
    if (!AddToBatch(&request->batch, trash, request->folderFd, name, original,
                    DeletionDateNow(request), request->nextTag, &reason)) {
        request->refused = 1;
        ReportRefusal(&request->progress, path, reason);
        return;
    }
    request->units[request->nextTag++] = {index, first, 0};
    if (BatchFull(request->batch)) MoveBatches(request, 1, 1);
}

// Takes each entry of the list from `low` up to `high` whose folder is not
// in that range, from the last back: each is either a unit or the folder
// of the units that follow it.
void EmptyRange(Request* request, size_t low, size_t high) {
    size_t index = high;
    while (index > low) {
        --index;
        const int stop = StopRequested();
        if (stop) {
            request->stopped = stop;
            return;
        }
        const Item& item = request->items[index];
        const std::string folder(item.text, item.size);
        size_t first = index;
        while (first > low &&
               IsBelowFolder(request->items[first - 1].text,
                             request->items[first - 1].size, folder)) {
            --first;
        }
        TakeUnit(request, index, first);
        if (request->stopped) return;
        index = first;
    }
}

// Raises the soft open-file limit to the hard one for the request, and
// keeps no more levels open than a quarter of what it then is. Returns 1,
// with `saved` to restore, when the limit was raised.
int WidenFileLimit(Request* request, struct rlimit* saved) {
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
        request->keptLevels = static_cast<size_t>(limit / 4);
    }
    return raised;
}

}  // namespace

int RunTrashJob(const TrashJob& job, TrashResult* result) {
    *result = TrashResult();
    Request request;
    request.job = &job;
    request.root = job.root;
    for (const char* item = job.from; *item; item += strlen(item) + 1) {
        const size_t size = strlen(item);
        if (item[0] != '/') {
            std::string absolute;
            if (AbsolutePath(item, &absolute)) {
                request.made.push_back(absolute);
                request.items.push_back(
                    {request.made.back().c_str(), request.made.back().size()});
                continue;
            }
        }
        request.items.push_back({item, size});
    }
    result->requested = request.items.size();
    if (request.items.empty()) return 1;
    char resolved[PATH_MAX];
    request.resolvedRoot =
        realpath(request.root.c_str(), resolved) ? resolved : request.root;
    BeginTrashSet(&request.trashes);
    FindWhatStays(&request);
    BeginProgress(&request.progress, request.items.size());
    struct rlimit savedLimit;
    const int widened = WidenFileLimit(&request, &savedLimit);
    BeginStopSignals();
    EmptyRange(&request, 0, request.items.size());
    // What the batches left to do: folders that could not go whole are
    // emptied one level down, entries whose plan changed taken again.
    for (;;) {
        FlushMoves(&request, !request.stopped);
        if (request.later.empty() || request.stopped) break;
        std::vector<Request::Unit> later;
        later.swap(request.later);
        for (const Request::Unit& unit : later) {
            if (unit.retake) {
                TakeUnit(&request, unit.index, unit.first);
            } else {
                EmptyRange(&request, unit.first, unit.index);
            }
            if (request.stopped) break;
        }
    }
    EndStopSignals();
    // Nothing is said to have gone before the renames into the trash are
    // durable.
    std::vector<std::string> unsynced;
    if (!job.dryRun && !SyncTrashes(&request.trashes, &unsynced)) {
        request.refused = 1;
        for (const std::string& reason : unsynced) {
            ClearProgress(&request.progress);
            Say("binit: " + reason +
                "; what went there may be lost at a power cut\n");
        }
    }
    if (!request.stopped) NameUnlistedMounts(&request);
    ReleaseFolders(&request);
    if (!job.dryRun) result->mountsInTrash = NameMountsInTrashes(&request);
    EndTrashSet(&request.trashes);
    if (widened) setrlimit(RLIMIT_NOFILE, &savedLimit);
    result->went = job.dryRun ? 0 : request.went;
    result->stoppedBy = request.stopped;
    result->refused =
        request.refused || request.stopped || result->mountsInTrash;
    if (request.stopped) ReportStopped(&request.progress, request.stopped);
    // A folder that could not be listed stays with what it holds, even
    // when everything listed went.
    if (!job.dryRun && (request.went < request.items.size() ||
                        (job.seen && job.seen->unlisted))) {
        ReportSummary(&request.progress, request.went,
                      request.items.size() - request.went,
                      job.seen ? job.seen->unlisted : 0);
    }
    ClearProgress(&request.progress);
    return !result->refused && !result->mountsInTrash &&
           (job.dryRun || request.went == request.items.size());
}
