// Moving one entry into the freedesktop.org Trash: its info file first,
// then a rename that never replaces anything. Nothing here copies or
// deletes an entry.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/trash.h"

namespace {

// Enough for every name a folder holds, without ever looping forever.
const unsigned kMostAttempts = 1000000;

// 1 when `path` is `folder` or lies inside it.
int IsWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return 1;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Refuses an entry that is a trash folder, lies in one, or holds one: a
// user who empties the home folder must not send the trash into itself.
// Returns 1, with the reason set, when `canonical` must stay.
int GuardsTrash(const std::string& canonical, const std::string& trash,
                std::string* reason) {
    if (IsWithin(canonical, trash)) {
        *reason = "it is in the trash";
        return 1;
    }
    if (IsWithin(trash, canonical)) {
        *reason = "it holds the trash";
        return 1;
    }
    return 0;
}

// Moves `item` to `name` in `filesFd` unless something has that name.
// Returns 0 with errno set on failure, EEXIST when the name is taken.
int MoveInto(const std::string& item, int filesFd, const std::string& name) {
    if (renameat2(AT_FDCWD, item.c_str(), filesFd, name.c_str(),
                  RENAME_NOREPLACE) == 0) {
        return 1;
    }
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without RENAME_NOREPLACE: look before moving. EINVAL
    // also means a folder moved into itself, which the plain rename
    // reports again.
    struct stat about;
    if (fstatat(filesFd, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return 0;
    }
    return renameat(AT_FDCWD, item.c_str(), filesFd, name.c_str()) == 0;
}

// Writes all of `text` to `fd` and closes it. Returns 0 with errno set.
int WriteAndClose(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            errno = error;
            return 0;
        }
        done += static_cast<size_t>(wrote);
    }
    return close(fd) == 0;
}

// Sets the request's parent folder to `parent`, resolving it once for all
// the entries it holds. Returns 0 with errno set when it cannot be found.
int UseParent(TrashRequest* request, const std::string& parent) {
    if (request->parentKnown && request->parent == parent) return 1;
    request->parentKnown = 0;
    char resolved[PATH_MAX];
    struct stat about;
    if (!realpath(parent.c_str(), resolved) ||
        stat(parent.c_str(), &about) != 0) {
        return 0;
    }
    request->parent = parent;
    request->parentCanonical = resolved;
    request->parentDevice = about.st_dev;
    request->parentKnown = 1;
    return 1;
}

const std::string& DeletionDateNow(TrashRequest* request) {
    const time_t now = time(nullptr);
    if (now != request->dateTime) {
        request->dateTime = now;
        request->date = FormatDeletionDate(now);
    }
    return request->date;
}

}  // namespace

int TrashItem(TrashRequest* request, const std::string& given,
              std::string* reason) {
    std::string item = given;
    if (item.empty() || item[0] != '/') {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder)) {
            *reason = strerror(errno);
            return 0;
        }
        item = JoinPath(folder, item);
    }
    const size_t slash = item.rfind('/');
    const std::string parent = slash == 0 ? "/" : item.substr(0, slash);
    const std::string name = item.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        *reason = "it does not name an entry of a folder";
        return 0;
    }

    struct stat about;
    if (lstat(item.c_str(), &about) != 0 || !UseParent(request, parent)) {
        *reason = strerror(errno);
        return 0;
    }
    if (about.st_dev != request->parentDevice) {
        *reason = "it is a mount point";
        return 0;
    }
    const std::string canonical = JoinPath(request->parentCanonical, name);
    if (GuardsTrash(canonical, request->homeTrashCanonical, reason)) return 0;

    TrashDir* trash = TrashFor(request, item, about.st_dev);
    if (!trash->usable) {
        *reason = trash->reason;
        return 0;
    }
    std::string original = item;
    if (!trash->topdir.empty()) {
        // A volume's trash records where the entry was, from the top.
        if (GuardsTrash(canonical, trash->canonical, reason) ||
            GuardsTrash(canonical, JoinPath(trash->topdir, ".Trash"), reason)) {
            return 0;
        }
        if (!IsWithin(item, trash->topdir) || item == trash->topdir) {
            *reason =
                "it is not below its volume's top folder " + trash->topdir;
            return 0;
        }
        original =
            item.substr(trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    }
    const std::string info = TrashInfoText(original, DeletionDateNow(request));

    // The search for a free name goes on where it last stopped, so a name
    // met a thousand times costs one try, not a thousand.
    unsigned& attempt = request->nextAttempt[trash->path + '/' + name];
    for (unsigned tries = 0; tries < kMostAttempts; ++tries, ++attempt) {
        const std::string candidate = TrashName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int fd =
            openat(trash->infoFd, infoName.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason =
                std::string("cannot write its info file: ") + strerror(errno);
            return 0;
        }
        if (!WriteAndClose(fd, info)) {
            *reason =
                std::string("cannot write its info file: ") + strerror(errno);
            unlinkat(trash->infoFd, infoName.c_str(), 0);
            return 0;
        }
        if (MoveInto(item, trash->filesFd, candidate)) {
            ++attempt;
            return 1;
        }
        const int error = errno;
        unlinkat(trash->infoFd, infoName.c_str(), 0);
        if (error == EEXIST) continue;  // left in files/ by someone else
        *reason = strerror(error);
        return 0;
    }
    *reason = "the trash has no free name for it";
    return 0;
}
