// Finding, checking and creating the trash folders of the freedesktop.org
// Trash: the home trash and each volume's. This file may hold only that;
// entries are moved in trash_item.cpp.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_layer.h"
#include "platform/posix/trash.h"

namespace {

// $XDG_DATA_HOME, or its default ~/.local/share. The XDG rules ignore a
// relative value.
std::string DataHome() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
        const struct passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : "/";
    }
    return JoinPath(home, ".local/share");
}

// Creates each missing folder of the absolute `path`, mode 0700. Returns 0
// with errno set when one cannot be made.
int MakeFolders(const std::string& path) {
    size_t slash = 0;
    do {
        slash = path.find('/', slash + 1);
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    } while (slash != std::string::npos);
    return 1;
}

// 1 when `path` is a real folder (not a link) owned by `uid`.
int IsOwnFolder(const std::string& path, uid_t uid) {
    struct stat about;
    return lstat(path.c_str(), &about) == 0 && S_ISDIR(about.st_mode) &&
           about.st_uid == uid;
}

// Records the folder at `path`, if there is one, as a trash folder: no item
// may be it, lie in it or hold it.
void RecordTrash(TrashRequest* request, const std::string& path) {
    const int fd =
        open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // The folders that hold it are found the way the file system sees them,
    // through "..", whatever links its path takes.
    const std::vector<FileId> ids = ClimbToRoot(fd);
    close(fd);
    if (ids.empty() || !request->trashes.insert(ids[0]).second) return;
    request->trashesGrew = 1;
    request->holdingTrash.insert(ids.begin() + 1, ids.end());
}

// Makes `trash` ready at `path`: files/ and info/ created and open.
// Returns 0, with the reason set, when that cannot be done.
int OpenTrash(TrashRequest* request, TrashDir* trash, const std::string& path) {
    trash->path = path;
    RecordTrash(request, path);
    const int folder = open(path.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        mkdirat(folder, "files", 0700);
        mkdirat(folder, "info", 0700);
        trash->filesFd =
            openat(folder, "files", O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        trash->infoFd =
            openat(folder, "info", O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
    }
    if (trash->filesFd < 0 || trash->infoFd < 0) {
        trash->reason =
            "cannot open the trash folder " + path + ": " + strerror(errno);
        return 0;
    }
    trash->usable = 1;
    return 1;
}

// The top folder of the file system `device` that holds `item`: the
// highest folder on the item's path that is still on that device.
std::string TopDirOf(const std::string& item, dev_t device) {
    std::string top = ParentPath(item);
    while (top != "/" && !IsMountRoot(AT_FDCWD, top.c_str())) {
        const std::string parent = ParentPath(top);
        struct stat about;
        if (stat(parent.c_str(), &about) != 0 || about.st_dev != device) break;
        top = parent;
    }
    return top;
}

// Opens the trash of the volume whose top folder is `topdir`: the shared
// $topdir/.Trash/$uid when the administrator made $topdir/.Trash for it
// (a real folder with the sticky bit), else $topdir/.Trash-$uid.
void OpenVolumeTrash(TrashRequest* request, TrashDir* trash,
                     const std::string& topdir) {
    trash->topdir = topdir;
    const uid_t uid = request->uid;
    const std::string uidText = std::to_string(uid);
    const std::string shared = JoinPath(topdir, ".Trash");
    // Every user's trash lives in the shared folder: none may go into it.
    RecordTrash(request, shared);
    struct stat about;
    if (lstat(shared.c_str(), &about) == 0 && S_ISDIR(about.st_mode) &&
        (about.st_mode & S_ISVTX)) {
        const std::string own = JoinPath(shared, uidText);
        mkdir(own.c_str(), 0700);
        if (IsOwnFolder(own, uid) && OpenTrash(request, trash, own)) return;
    }
    const std::string own = JoinPath(topdir, ".Trash-" + uidText);
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        trash->reason =
            "cannot create the trash folder " + own + ": " + strerror(errno);
        return;
    }
    if (!IsOwnFolder(own, uid)) {
        trash->reason = own + " is not a folder of this user's";
        return;
    }
    OpenTrash(request, trash, own);
}

}  // namespace

void BeginTrashRequest(TrashRequest* request, const std::string& common) {
    request->uid = getuid();
    request->common = common;
    request->homeTrash = JoinPath(DataHome(), "Trash");
    // The home trash's device is that of its nearest folder that exists.
    for (std::string folder = request->homeTrash;;
         folder = ParentPath(folder)) {
        struct stat about;
        if (stat(folder.c_str(), &about) == 0) {
            request->homeKnown = 1;
            request->homeDevice = about.st_dev;
            break;
        }
        if (folder == "/" || folder == ".") break;
    }
}

TrashDir* TrashFor(TrashRequest* request, const std::string& resolved,
                   dev_t device) {
    if (request->homeKnown && device == request->homeDevice) {
        TrashDir* home = &request->home;
        if (!home->usable && home->reason.empty()) {
            if (!MakeFolders(request->homeTrash)) {
                home->reason = "cannot create the trash folder " +
                               request->homeTrash + ": " + strerror(errno);
            } else {
                OpenTrash(request, home, request->homeTrash);
            }
        }
        return home;
    }
    auto found = request->volumes.find(device);
    if (found == request->volumes.end()) {
        TrashDir& trash = request->volumes[device];
        OpenVolumeTrash(request, &trash, TopDirOf(resolved, device));
        return &trash;
    }
    return &found->second;
}

void EndTrashRequest(TrashRequest* request) {
    auto release = [](TrashDir* trash) {
        if (trash->filesFd >= 0) close(trash->filesFd);
        if (trash->infoFd >= 0) close(trash->infoFd);
        trash->filesFd = trash->infoFd = -1;
    };
    release(&request->home);
    for (auto& volume : request->volumes) release(&volume.second);
    ReleaseFolders(request);
}
