// Finding, checking and creating the trash folders of the freedesktop.org
// Trash: the home trash and each volume's, and which folders are trash
// folders. Entries are moved in trash_item.cpp.
#include "unix/trash/trash_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/mounts.h"
#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

// A path as a reason shows it: quoted, every control character escaped.
std::string Quoted(const std::string& path) {
    // TRANSLATORS: a path in a message, quoted as the other messages quote
    // the paths they name.
    return Format(_("'%s'"), ShownName(path).c_str());
}

// $XDG_DATA_HOME, or its default ~/.local/share. The XDG rules ignore a
// relative value. A home that is not there is not made: `refusal` says so,
// naming HOME, as no trash can be made for it.
std::string DataHome(std::string* refusal) {
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    const char* home = getenv("HOME");
    const int fromHome = home && home[0] == '/';
    if (!fromHome) {
        const struct passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "/";
    }
    struct stat about;
    const int looked = SysFstatatCall(AT_FDCWD, home, &about, 0) == 0;
    if (!looked && (errno == ENOENT || errno == ENOTDIR)) {
        *refusal = fromHome ? Format(_("the home folder %s (HOME) does not "
                                       "exist"),
                                     Quoted(home).c_str())
                            : Format(_("HOME is not set, and the home folder "
                                       "%s of the password database does "
                                       "not exist"),
                                     Quoted(home).c_str());
    } else if (looked && !S_ISDIR(about.st_mode)) {
        *refusal = Format(_("the home folder %s (HOME) is not a folder"),
                          Quoted(home).c_str());
    }
    return JoinPath(home, ".local/share");
}

}  // namespace

std::string UserName(uid_t uid) {
    const struct passwd* user = getpwuid(uid);
    return user && user->pw_name ? user->pw_name : std::to_string(uid);
}

namespace {

// Why root must not use the home trash at `trash`, or empty when it may:
// the trash, or a folder above it, belongs to another user. A trash root
// made in another user's home would be unusable to them, root's entries
// are not theirs, and a folder another user owns may change under root.
// Each folder's owner is looked up with `known` first (1 with the owner
// set when it knows the folder), else with stat.
std::string WhyNotRootsTrash(
    const std::string& trash, uid_t euid,
    const std::function<int(const std::string&, uid_t*)>& known) {
    if (euid != 0) return "";
    struct stat about;
    int there = 0;  // the trash itself, looked at first
    for (std::string folder = trash;; folder = ParentPath(folder)) {
        uid_t owner = 0;
        int found = known(folder, &owner);
        if (!found) {
            found = SysFstatatCall(AT_FDCWD, folder.c_str(), &about, 0) == 0;
            owner = about.st_uid;
        }
        if (folder == trash) there = found;
        if (found && owner != 0) {
            const std::string name = ShownName(UserName(owner));
            if (folder == trash) {
                return Format(_("the trash folder %s belongs to the user '%s', "
                                "not to root: run binit as that user ('sudo "
                                "-u %s binit'), or without sudo"),
                              Quoted(trash).c_str(), name.c_str(),
                              name.c_str());
            }
            return Format(
                there ? _("the trash folder %s is in %s, which belongs to the "
                          "user '%s', not to root: run binit as that user "
                          "('sudo -u %s binit'), or without sudo")
                      : _("the trash folder %s would be made in %s, which "
                          "belongs to the user '%s', not to root: run binit "
                          "as that user ('sudo -u %s binit'), or without "
                          "sudo"),
                Quoted(trash).c_str(), Quoted(folder).c_str(), name.c_str(),
                name.c_str());
        }
        if (folder == "/" || folder == ".") break;
    }
    return "";
}

// Creates each missing folder of the absolute `path`, mode 0700. Returns 0
// with errno set when one cannot be made.
int MakeFolders(const std::string& path) {
    size_t slash = 0;
    do {
        slash = path.find('/', slash + 1);
        const std::string prefix = path.substr(0, slash);
        if (SysMkdiratCall(AT_FDCWD, prefix.c_str(), 0700) != 0 &&
            errno != EEXIST) {
            return 0;
        }
    } while (slash != std::string::npos);
    return 1;
}

// Why `path` is not a trash folder this user may use, or empty when it is
// one: a real folder (not a link) owned by `uid`.
std::string WhyNotOwnFolder(const std::string& path, uid_t uid) {
    struct stat about;
    if (SysFstatatCall(AT_FDCWD, path.c_str(), &about, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return Format(_("cannot use the trash folder %s: %s"),
                      Quoted(path).c_str(), strerror(errno));
    }
    if (S_ISLNK(about.st_mode)) {
        return Format(_("the trash folder %s is a link"), Quoted(path).c_str());
    }
    if (!S_ISDIR(about.st_mode)) {
        return Format(_("the trash folder %s is not a folder"),
                      Quoted(path).c_str());
    }
    if (about.st_uid != uid) {
        return Format(_("the trash folder %s belongs to another user"),
                      Quoted(path).c_str());
    }
    return "";
}

// Makes `trash` ready at `path`: files/ and info/ created and open. A link
// at `path` itself is followed only with `follow`. Returns 0, with the
// reason set, when that cannot be done.
int OpenTrash(TrashSet* set, TrashDir* trash, const std::string& path,
              int follow) {
    trash->path = path;
    const int folder = SysOpenatCall(
        AT_FDCWD, path.c_str(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    int error = errno;
    // The home trash found when the set began is recorded already: the
    // folder opened is known again by its identity.
    struct stat opened;
    if (!(folder >= 0 && trash == &set->home && set->homeFound &&
          SysFstatatCall(folder, "", &opened, AT_EMPTY_PATH) == 0 &&
          IdOf(opened) == set->homeId)) {
        RecordTrash(set, path, follow);
    }
    int made = 0;  // why files/ or info/ could not be made, or 0
    if (folder >= 0) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int* fds[] = {&trash->filesFd, &trash->infoFd};
        const char* parts[] = {"files", "info"};
        int errors[] = {0, 0};
        for (int at = 0; at < 2; ++at) {
            // Made only where it is not there yet.
            *fds[at] = SysOpenatCall(folder, parts[at], flags);
            if (*fds[at] < 0 && errno == ENOENT) {
                if (SysMkdiratCall(folder, parts[at], 0700) != 0 &&
                    errno != EEXIST && !made) {
                    made = errno;
                }
                *fds[at] = SysOpenatCall(folder, parts[at], flags);
            }
            if (*fds[at] < 0) errors[at] = errno;
        }
        if (trash->filesFd < 0) {
            error = errors[0];
        } else if (trash->infoFd < 0) {
            error = errors[1];
        }
        SysCloseCall(folder);
        // A part that is missing because it could not be made says why it
        // could not be made (ENOSPC, no inodes left), not ENOENT.
        if (made && error == ENOENT) error = made;
    }
    if (folder < 0) {
        trash->reason = error == ELOOP || error == ENOTDIR
                            ? Format(_("the trash folder %s is a link or not "
                                       "a folder"),
                                     Quoted(path).c_str())
                            : Format(_("cannot open the trash folder %s: %s"),
                                     Quoted(path).c_str(), strerror(error));
        return 0;
    }
    if (trash->filesFd < 0 || trash->infoFd < 0) {
        const char* part = trash->filesFd < 0 ? "files" : "info";
        const std::string partPath = JoinPath(path, part);
        struct stat about;
        // A link or a file where files/ or info/ belongs is said as such,
        // not as the errno its opening gave.
        if ((error == ELOOP || error == ENOTDIR) &&
            SysFstatatCall(AT_FDCWD, partPath.c_str(), &about,
                           AT_SYMLINK_NOFOLLOW) == 0) {
            trash->reason =
                // TRANSLATORS: the first %s is files or info, the folder's own
                // name; the second is its path.
                Format(S_ISLNK(about.st_mode)
                           ? _("the trash folder's %s/ %s is a link")
                           : _("the trash folder's %s/ %s is not a folder"),
                       part, Quoted(partPath).c_str());
        } else {
            trash->reason =
                Format(_("cannot open files/ and info/ of the trash folder "
                         "%s: %s"),
                       Quoted(path).c_str(), strerror(error));
        }
        return 0;
    }
    trash->usable = 1;
    trash->durable = set->durable;
    return 1;
}

// Opens the trash of the volume whose top folder is `topdir`: the shared
// $topdir/.Trash/$uid when the administrator made $topdir/.Trash for it
// (a real folder with the sticky bit), else $topdir/.Trash-$uid.
void OpenVolumeTrash(TrashSet* set, TrashDir* trash,
                     const std::string& topdir) {
    trash->topdir = topdir;
    const uid_t uid = set->uid;
    const std::string uidText = std::to_string(uid);
    const std::string shared = JoinPath(topdir, ".Trash");
    // Every user's trash lives in the shared folder: none may go into it.
    RecordTrash(set, shared, 0);
    struct stat about;
    if (SysFstatatCall(AT_FDCWD, shared.c_str(), &about, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISDIR(about.st_mode) && (about.st_mode & S_ISVTX)) {
        const std::string own = JoinPath(shared, uidText);
        SysMkdiratCall(AT_FDCWD, own.c_str(), 0700);
        if (WhyNotOwnFolder(own, uid).empty() &&
            OpenTrash(set, trash, own, 0)) {
            return;
        }
    }
    const std::string own = JoinPath(topdir, ".Trash-" + uidText);
    // The other trash of this user on this volume is one too, used or not.
    RecordTrash(set, own, 0);
    if (SysMkdiratCall(AT_FDCWD, own.c_str(), 0700) != 0 && errno != EEXIST) {
        trash->reason = Format(_("cannot create the trash folder %s: %s"),
                               Quoted(own).c_str(), strerror(errno));
        return;
    }
    trash->reason = WhyNotOwnFolder(own, uid);
    if (!trash->reason.empty()) return;
    OpenTrash(set, trash, own, 0);
}

void Release(TrashDir* trash) {
    if (trash->filesFd >= 0) SysCloseCall(trash->filesFd);
    if (trash->infoFd >= 0) SysCloseCall(trash->infoFd);
    trash->filesFd = trash->infoFd = -1;
}

// Looks at the folder open as `fd`: its identity, its owner, and with
// `mountRoot` whether it is the top of a mount (-1: not known), from one
// statx where it serves, else fstat. Returns 0 when it cannot be looked
// at.
int LookAtFolder(int fd, FileId* id, int* mountRoot, uid_t* owner) {
    struct statx x;
    if (SysStatxCall(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_UID,
                     &x) == 0) {
        *id = {makedev(x.stx_dev_major, x.stx_dev_minor), x.stx_ino};
        *owner = x.stx_uid;
        *mountRoot = (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                         ? (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0
                         : -1;
        return 1;
    }
    struct stat about;
    if (SysFstatatCall(fd, "", &about, AT_EMPTY_PATH) != 0) return 0;
    *id = IdOf(about);
    *mountRoot = -1;
    *owner = about.st_uid;
    return 1;
}

// The file the folder open as `fd` is and each folder above it, through
// "..", up to the root, with `atMountTop` (when given) called on each
// folder open on the way that statx says is the top of a mount. Each
// folder is looked at once; with `owners`, each one's owner is kept there
// too. Empty when `fd` cannot be looked at.
std::vector<FileId> ClimbToRoot(
    int fd,
    const std::function<void(int folder, const FileId& id)>& atMountTop =
        nullptr,
    std::vector<uid_t>* owners = nullptr) {
    std::vector<FileId> ids;
    int current = fd;  // not closed here
    FileId id;
    int mountRoot = -1;
    uid_t owner = 0;
    while (current >= 0 && LookAtFolder(current, &id, &mountRoot, &owner) &&
           ids.size() < PATH_MAX) {
        if (!ids.empty() && ids.back() == id) break;  // the root
        ids.push_back(id);
        if (owners) owners->push_back(owner);
        if (atMountTop && mountRoot == 1) atMountTop(current, id);
        const int up = SysOpenatCall(current, "..", kFolderFlags);
        if (current != fd) SysCloseCall(current);
        current = up;
    }
    if (current >= 0 && current != fd) SysCloseCall(current);
    return ids;
}

}  // namespace

int TrashRelation(int fd, const TrashSet& set,
                  const std::vector<FileId>& below) {
    std::set<FileId> trashes = set.trashes;
    const std::string uid = std::to_string(set.uid);
    // Each volume's top folder on the way up has its trash folders; those
    // of a top whose trash folders were recorded are known already.
    std::vector<FileId> ids = below;
    const std::vector<FileId> above =
        ClimbToRoot(fd, [&](int folder, const FileId& id) {
            if (set.recordedTops.count(id)) return;
            for (const std::string& name :
                 {std::string(".Trash"), ".Trash/" + uid, ".Trash-" + uid}) {
                struct stat trash;
                if (SysFstatatCall(folder, name.c_str(), &trash,
                                   AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(trash.st_mode)) {
                    trashes.insert(IdOf(trash));
                }
            }
        });
    if (above.empty()) return 0;
    ids.insert(ids.end(), above.begin(), above.end());
    for (size_t at = 0; at < ids.size(); ++at) {
        if (trashes.count(ids[at])) return at == 0 ? 1 : 2;
    }
    return 0;
}

void RecordTrash(TrashSet* set, const std::string& path, int follow) {
    const int fd = SysOpenatCall(AT_FDCWD, path.c_str(),
                                 kFolderFlags | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return;
    // The folders that hold it are found the way the file system sees them,
    // through "..", whatever links its path takes.
    const std::vector<FileId> ids = ClimbToRoot(fd);
    SysCloseCall(fd);
    if (ids.empty()) return;
    set->trashes.insert(ids[0]);
    set->holding.insert(ids.begin() + 1, ids.end());
}

void BeginTrashSet(TrashSet* set) {
    set->uid = getuid();
    set->euid = geteuid();
    // A benchmark's knob, not a user's option: what syncing costs is
    // measured by running without it.
    const char* noSync = getenv("BINIT_BENCH_NO_SYNC");
    set->durable = !(noSync && strcmp(noSync, "1") == 0);
    set->homeTrash = JoinPath(DataHome(&set->refusal), "Trash");
    // The owners of the folders that hold the home trash, found by the
    // climb below where its path takes no link, for root's refusal.
    std::map<std::string, uid_t> owners;
    set->mountTableFd = OpenMountTable();
    ReadMountsFrom(set->mountTableFd, &set->mounts);
    // The home trash, or the nearest folder of its path that exists, where
    // it will be made: its mount is the home trash's, and the folders that
    // hold it are holding the trash.
    for (std::string folder = set->homeTrash;; folder = ParentPath(folder)) {
        const int fd = SysOpenatCall(AT_FDCWD, folder.c_str(), kFolderFlags);
        // Only a folder that is not there yet (ENOENT; ENOTDIR or ELOOP: a
        // file or a link in its place, said when it is opened) is looked
        // for further up: one that cannot be opened (EACCES, EIO) may be
        // the home trash, and must not be taken for an ordinary folder.
        if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            set->homeUnknown = Format(_("cannot open the trash folder %s: %s"),
                                      Quoted(folder).c_str(), strerror(errno));
            break;
        }
        if (fd >= 0) {
            // Its path, links resolved, as the kernel tells it.
            char link[64], resolved[PATH_MAX];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t size = readlink(link, resolved, sizeof resolved - 1);
            const std::string real =
                size > 0 && resolved[0] == '/'
                    ? std::string(resolved, static_cast<size_t>(size))
                    : folder;
            set->homeMountKnown =
                MountIdOf(fd, real, set->mounts, &set->homeMount);
            // The climb's first look gives its device.
            std::vector<uid_t> owned;
            const std::vector<FileId> ids = ClimbToRoot(fd, nullptr, &owned);
            if (!ids.empty()) {
                set->homeDevice = ids[0].first;
            } else {
                set->homeMountKnown = 0;
                set->homeUnknown =
                    Format(_("cannot look at the trash folder %s: %s"),
                           Quoted(folder).c_str(), strerror(errno));
            }
            SysCloseCall(fd);
            if (real == folder) {
                std::string level = folder;
                for (size_t at = 0; at < owned.size(); ++at) {
                    owners[level] = owned[at];
                    if (level == "/") break;
                    level = ParentPath(level);
                }
            }
            if (ids.empty() && set->homeUnknown.empty()) {
                set->homeUnknown =
                    Format(_("cannot look at the trash folder %s"),
                           Quoted(folder).c_str());
            }
            if (!ids.empty() && folder == set->homeTrash) {
                set->trashes.insert(ids[0]);
                set->holding.insert(ids.begin() + 1, ids.end());
                set->homeFound = 1;
                set->homeId = ids[0];
            } else {
                set->holding.insert(ids.begin(), ids.end());
            }
            break;
        }
        if (folder == "/" || folder == ".") break;
    }
    if (set->refusal.empty()) {
        set->refusal = WhyNotRootsTrash(
            set->homeTrash, set->euid,
            [&owners](const std::string& folder, uid_t* owner) {
                auto known = owners.find(folder);
                if (known == owners.end()) return 0;
                *owner = known->second;
                return 1;
            });
    }
    // A home trash that is a link to a folder kept elsewhere: the link is
    // the user's trash too, and the folders on its path hold it.
    struct stat link;
    if (SysFstatatCall(AT_FDCWD, set->homeTrash.c_str(), &link,
                       AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
        set->trashes.insert(IdOf(link));
        const int parent = SysOpenatCall(
            AT_FDCWD, ParentPath(set->homeTrash).c_str(), kFolderFlags);
        if (parent >= 0) {
            const std::vector<FileId> ids = ClimbToRoot(parent);
            SysCloseCall(parent);
            set->holding.insert(ids.begin(), ids.end());
        }
    }
}

TrashDir* TrashFor(TrashSet* set, uint64_t mount, dev_t device,
                   const std::string& topdir) {
    if (set->homeMountKnown && mount == set->homeMount &&
        device == set->homeDevice) {
        TrashDir* home = &set->home;
        if (!home->opened) {
            home->opened = 1;
            // A home trash that was there is opened as it is; one that was
            // not, or is gone since, is made first.
            if (set->homeFound && OpenTrash(set, home, set->homeTrash, 1)) {
                return home;
            }
            Release(home);
            home->reason.clear();
            set->homeFound = 0;
            if (!MakeFolders(set->homeTrash)) {
                home->reason =
                    Format(_("cannot create the trash folder %s: %s"),
                           Quoted(set->homeTrash).c_str(), strerror(errno));
            } else {
                OpenTrash(set, home, set->homeTrash, 1);
            }
        }
        return home;
    }
    // Not knowing where the home trash is, binit cannot tell whether the
    // entry belongs to it; a volume's trash is not its stand-in.
    if (!set->homeUnknown.empty()) {
        set->home.opened = 1;
        set->home.reason = set->homeUnknown;
        return &set->home;
    }
    TrashDir* trash = &set->volumes[{mount, device}];
    if (!trash->opened) {
        trash->opened = 1;
        if (topdir.empty()) {
            trash->reason = _("the top folder of its volume is not known");
        } else {
            OpenVolumeTrash(set, trash, topdir);
        }
    }
    return trash;
}

void EndTrashSet(TrashSet* set) {
    if (set->mountTableFd >= 0) SysCloseCall(set->mountTableFd);
    set->mountTableFd = -1;
    Release(&set->home);
    for (auto& volume : set->volumes) Release(&volume.second);
}
