// Reaching the folder of each item of a request. The folder that holds
// them all is opened as the caller named it; every folder below it is
// opened one component at a time without following links, and kept open
// for the items that follow, so that a folder switched for a link after
// the walk cannot lead a rename out of the tree. Only opening folders here.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/trash.h"

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The folders above the current one that stay open, so that climbing back
// costs nothing; deeper trees climb through "..".
const size_t kKeptLevels = 256;

FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

}  // namespace

std::vector<FileId> ClimbToRoot(int fd) {
    std::vector<FileId> ids;
    int current = openat(fd, ".", kFolderFlags);
    struct stat about;
    while (current >= 0 && fstat(current, &about) == 0 &&
           ids.size() < PATH_MAX) {
        if (!ids.empty() && ids.back() == IdOf(about)) break;  // the root
        ids.push_back(IdOf(about));
        const int up = openat(current, "..", kFolderFlags);
        close(current);
        current = up;
    }
    if (current >= 0) close(current);
    return ids;
}

namespace {

// Opens the common folder as the first level. Returns 0 with the reason.
int OpenCommon(TrashRequest* request, std::string* reason) {
    ReleaseFolders(request);
    const int fd = open(request->common.c_str(), kFolderFlags);
    struct stat about;
    if (fd < 0 || fstat(fd, &about) != 0) {
        *reason = strerror(errno);
        if (fd >= 0) close(fd);
        return 0;
    }
    char resolved[PATH_MAX];
    request->commonResolved = realpath(request->common.c_str(), resolved)
                                  ? resolved
                                  : request->common;
    request->folderFd = fd;
    request->levels.push_back({request->common, IdOf(about), 0, -1});
    RecheckLevels(request);
    return 1;
}

// Climbs one level: to the folder kept open on the way down, or through
// "..", which must then be that same folder. Returns 0 with the reason when
// it is not.
int ClimbOneLevel(TrashRequest* request, std::string* reason) {
    FolderLevel& above = request->levels[request->levels.size() - 2];
    if (above.fd >= 0) {
        close(request->folderFd);
        request->folderFd = above.fd;
        above.fd = -1;
        request->levels.pop_back();
        return 1;
    }
    const int up = openat(request->folderFd, "..", kFolderFlags);
    struct stat about;
    if (up < 0 || fstat(up, &about) != 0 || IdOf(about) != above.id) {
        if (up >= 0) close(up);
        *reason = "its folder " + request->levels.back().path +
                  " moved while the request ran";
        ReleaseFolders(request);
        return 0;
    }
    close(request->folderFd);
    request->folderFd = up;
    request->levels.pop_back();
    return 1;
}

// Opens the next component of `folder` below the current level, without
// following a link. Returns 0 with the reason.
int DescendOneLevel(TrashRequest* request, const std::string& folder,
                    std::string* reason) {
    const std::string& here = request->levels.back().path;
    const size_t start = here == "/" ? 1 : here.size() + 1;
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string component = folder.substr(start, end - start);
    const std::string path = folder.substr(0, end);
    if (component.empty() || component == "." || component == "..") {
        *reason = "its path is not plain below " + request->common;
        return 0;
    }
    const int down =
        openat(request->folderFd, component.c_str(), kFolderFlags | O_NOFOLLOW);
    struct stat about;
    if (down < 0 || fstat(down, &about) != 0) {
        *reason = errno == ENOTDIR || errno == ELOOP
                      ? "its folder " + path + " is not a folder any more"
                      : std::string(strerror(errno));
        if (down >= 0) close(down);
        return 0;
    }
    const int inTrash = request->levels.back().inTrash ||
                        request->trashes.count(IdOf(about)) != 0;
    if (request->levels.size() <= kKeptLevels) {
        request->levels.back().fd = request->folderFd;
    } else {
        close(request->folderFd);
    }
    request->levels.push_back({path, IdOf(about), inTrash, -1});
    request->folderFd = down;
    return 1;
}

}  // namespace

int AbsolutePath(const std::string& path, std::string* absolute) {
    if (!path.empty() && path[0] == '/') {
        *absolute = path;
        return 1;
    }
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return 0;
    *absolute = JoinPath(folder, path);
    return 1;
}

std::string CommonFolder(const char* from) {
    std::string common, item;
    int first = 1;
    for (; *from; from += strlen(from) + 1) {
        if (!AbsolutePath(from, &item)) continue;
        const std::string folder = ParentPath(item);
        if (first) {
            common = folder;
            first = 0;
        }
        while (!IsWithinFolder(folder, common)) common = ParentPath(common);
    }
    return first ? "/" : common;
}

int UseFolder(TrashRequest* request, const std::string& folder,
              std::string* reason) {
    if (!request->levels.empty() && request->levels.back().path == folder) {
        return 1;
    }
    if (!IsWithinFolder(folder, request->common)) {
        *reason = "it is not below " + request->common;
        return 0;
    }
    if (request->levels.empty() && !OpenCommon(request, reason)) return 0;
    while (request->levels.size() > 1 &&
           !IsWithinFolder(folder, request->levels.back().path)) {
        if (!ClimbOneLevel(request, reason)) return 0;
    }
    while (request->levels.back().path != folder) {
        if (!DescendOneLevel(request, folder, reason)) return 0;
    }
    return 1;
}

void RecheckLevels(TrashRequest* request) {
    if (request->levels.empty()) return;
    // From the current folder up: the levels in reverse, then what is above
    // the common folder.
    const std::vector<FileId> ids = ClimbToRoot(request->folderFd);
    const size_t levels = request->levels.size();
    int inTrash = 0;
    for (size_t i = ids.size(); i-- > 0;) {
        inTrash = inTrash || request->trashes.count(ids[i]) != 0;
        if (i < levels) request->levels[levels - 1 - i].inTrash = inTrash;
    }
}

void ReleaseFolders(TrashRequest* request) {
    for (FolderLevel& level : request->levels) {
        if (level.fd >= 0) close(level.fd);
    }
    request->levels.clear();
    if (request->folderFd >= 0) close(request->folderFd);
    request->folderFd = -1;
}
