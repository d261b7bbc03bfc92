// What the plan and the run of a request share: paths below the target,
// the look at an entry, and saying what stays.
#include "unix/trash/request.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

// Looks at entries by descriptor or path, names them below the target, says what stays, and keeps
// the stays in step with the mount table. Look fills an About, which IsMountPoint weighs against
// the Folder holding the entry. PathByClimbing and LookAtPath go one folder at a time, for paths
// too long for a single call. Runs of one command share the mount table and a count of its
// readings: PlaceMounts notes the count it placed from, so MountsChanged can tell when a run's
// stays are older than the table.
FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

// An empty `rel` is the target itself, so its entries get no leading '/': "" and "x" give "x", "a"
// and "x" give "a/x", the form of the keys in StaysBelow.
std::string Below(const std::string& rel, const char* name) {
    return rel.empty() ? std::string(name) : rel + "/" + name;
}

std::string Shown(const State* state, const std::string& rel) {
    return rel.empty() ? state->shown : JoinPath(state->shown, rel);
}

int Look(State* state, int fd, const char* name, About* about) {
    // An empty name means `fd` itself, which the kernel accepts only with AT_EMPTY_PATH.
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] ? 0 : AT_EMPTY_PATH);
    if (!state->noStatx) {
        struct statx x;
        if (SysStatxCall(fd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID,
                         &x) == 0) {
            about->mode = x.stx_mode;
            about->id = {makedev(x.stx_dev_major, x.stx_dev_minor), x.stx_ino};
            // The kernel may leave out what it was asked for; stx_mask and stx_attributes_mask
            // tell a missing answer from a zero one.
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
        // Kept for the whole run, so later looks go straight to fstatat, which tells no mount:
        // IsMountPoint then answers 0 for them.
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

// A mountRoot of -1 decides nothing, and mount ids are compared only when both sides know theirs,
// since an unknown one is just 0.
int IsMountPoint(const About& about, const Folder& folder) {
    return about.mountRoot == 1 || (about.mountKnown && folder.mountKnown &&
                                    about.mount != folder.mount);
}

std::string PathOfDescriptor(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = readlink(link, path, sizeof path - 1);
    // The link of a pipe or socket reads like "pipe:[123]", not as a path. readlink ends nothing
    // with a null, so the string is built from `size`.
    if (size <= 0 || path[0] != '/') return "";
    return std::string(path, static_cast<size_t>(size));
}

std::string PathByClimbing(int fd) {
    std::vector<std::string> names;
    // A descriptor of its own, so that the climb can close each folder it leaves while the
    // caller's `fd` stays open.
    int current = SysOpenatCall(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here;
    int ok = current >= 0 && fstat(current, &here) == 0;
    while (ok) {
        const int up =
            SysOpenatCall(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        if (up < 0 || fstat(up, &above) != 0) {
            if (up >= 0) SysCloseCall(up);
            ok = 0;
            break;
        }
        // The root's ".." is the root itself, so equal identities end the climb.
        if (IdOf(above) == IdOf(here)) {
            SysCloseCall(up);
            break;  // the root
        }
        // The name whose file is `here`: a mount point's entry shows the
        // inode below the mount, so each candidate is looked at.
        const int listed =
            SysOpenatCall(up, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* folder = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!folder && listed >= 0) SysCloseCall(listed);
        std::string found;
        for (struct dirent* entry = folder ? readdir(folder) : nullptr;
             entry && found.empty(); entry = readdir(folder)) {
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
            // Some file systems do not tell the type in the listing, so DT_UNKNOWN is looked at as
            // well.
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                continue;
            }
            struct stat candidate;
            if (fstatat(up, name, &candidate, AT_SYMLINK_NOFOLLOW) == 0 &&
                IdOf(candidate) == IdOf(here)) {
                found = name;
            }
        }
        if (folder) closedir(folder);
        SysCloseCall(current);
        current = up;
        here = above;
        // No name matched, or the parent could not be listed: the path would lack a part, so the
        // climb fails. `current` is already `up` here, and is closed below.
        if (found.empty()) {
            ok = 0;
            break;
        }
        names.push_back(found);
    }
    if (current >= 0) SysCloseCall(current);
    if (!ok) return "";
    std::string path;
    // Names were gathered from the deepest up: "c", "b", "a" become "/a/b/c". None at all means
    // that `fd` is the root.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path += "/" + *name;
    }
    return path.empty() ? "/" : path;
}

// Returns 0 when the look succeeds and -1 with errno set when it fails, as lstat does. A path of
// PATH_MAX or more must be absolute, because the walk starts at "/" and skips the first character.
int LookAtPath(const std::string& path, struct stat* about) {
    if (path.size() < PATH_MAX) return lstat(path.c_str(), about);
    const size_t last = path.rfind('/');
    int folder = SysOpenatCall(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 1;
    while (folder >= 0 && at < last) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos || slash > last) slash = last;
        const std::string name = path.substr(at, slash - at);
        // Doubled slashes give an empty name, which stays in the same folder: "/a//b/c" opens "a",
        // ".", "b", and then looks at "c". O_PATH needs no read permission on the folders passed.
        const int next = name.empty()
                             ? SysOpenatCall(folder, ".", O_PATH | O_CLOEXEC)
                             : SysOpenatCall(folder, name.c_str(),
                                             O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The close may change errno, and the caller needs the one from the open.
        const int error = errno;
        SysCloseCall(folder);
        errno = error;
        folder = next;
        at = slash + 1;
    }
    if (folder < 0) return -1;
    const int looked =
        fstatat(folder, path.c_str() + last + 1, about, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    SysCloseCall(folder);
    errno = error;
    return looked;
}

void SayDecision(State* state, const std::string& rel, Decision* decision) {
    // The run is marked as failed even when the decision was reported before, but `stayed` counts
    // an entry only at its first report.
    const int failing = decision->action == kStay || decision->fails;
    if (failing) state->failed = 1;
    if (decision->reported) return;
    decision->reported = 1;
    if (failing) ++state->counts.stayed;
    if (decision->refused) {
        ReportRefusal(&state->progress, Shown(state, rel), decision->reason);
    } else {
        ReportStays(&state->progress, Shown(state, rel), decision->reason);
    }
}

void PlaceMounts(State* state) {
    // Marks which reading these stays come from; MountsChanged compares it with the shared count.
    state->placedAt = state->shared->mountReadings;
    state->staysBelow.Place(state->trashes->mounts, state->shown,
                            state->root.mountKnown, state->root.mount,
                            LoopBackingFiles());
}

int MountsChanged(State* state) {
    TrashRequest::Shared* shared = state->shared;
    if (MountTableChanged(state->trashes->mountTableFd) &&
        ReadMountsFrom(state->trashes->mountTableFd, &state->trashes->mounts)) {
        ++shared->mountReadings;
    }
    // Another run may have read the table meanwhile: if it raised the count to 4 while this run
    // placed at 3, this run places again though its own poll saw no change.
    if (state->placedAt == shared->mountReadings) return 0;
    PlaceMounts(state);
    return 1;
}

void ReadMountsAgain(State* state) {
    // If the reading fails, count and stays are left as they were. Raising the count makes the
    // other runs place again at their next MountsChanged.
    if (ReadMountsFrom(state->trashes->mountTableFd, &state->trashes->mounts)) {
        ++state->shared->mountReadings;
        PlaceMounts(state);
    }
}
