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

// Moves the entry `item` of `folderFd` to `name` in `filesFd` unless
// something has that name. Returns 0 with errno set on failure, EEXIST when
// the name is taken.
int MoveInto(int folderFd, const std::string& item, int filesFd,
             const std::string& name) {
    if (renameat2(folderFd, item.c_str(), filesFd, name.c_str(),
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
    return renameat(folderFd, item.c_str(), filesFd, name.c_str()) == 0;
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

const std::string& DeletionDateNow(TrashRequest* request) {
    const time_t now = time(nullptr);
    if (now != request->dateTime) {
        request->dateTime = now;
        request->date = FormatDeletionDate(now);
    }
    return request->date;
}

// `item`, which lies in `common`, with `common` replaced by `resolved`.
std::string Rebased(const std::string& item, const std::string& common,
                    const std::string& resolved) {
    const std::string below =
        common == "/" ? item.substr(1) : item.substr(common.size() + 1);
    return JoinPath(resolved, below);
}

// 1, with the reason set, when the entry `name` of the current folder is a
// trash folder or holds one.
int IsOrHoldsTrash(const TrashRequest* request, const std::string& name,
                   std::string* reason) {
    struct stat about;
    if (fstatat(request->folderFd, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) !=
        0) {
        return 0;  // the rename will say what is wrong
    }
    const FileId id(about.st_dev, about.st_ino);
    if (request->trashes.count(id)) {
        *reason = "it is in the trash";
        return 1;
    }
    if (request->holdingTrash.count(id)) {
        *reason = "it holds the trash";
        return 1;
    }
    return 0;
}

// Why the rename of the entry `name` of the current folder failed with
// `error`, in the user's words.
std::string WhyNotMoved(const TrashRequest* request, const std::string& name,
                        int error) {
    struct stat about;
    if ((error == EBUSY || error == EXDEV) &&
        fstatat(request->folderFd, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        about.st_dev != request->levels.back().id.first) {
        return "it is a mount point";
    }
    return strerror(error);
}

}  // namespace

int TrashItem(TrashRequest* request, const std::string& given,
              std::string* reason) {
    std::string item;
    if (!AbsolutePath(given, &item)) {
        *reason = strerror(errno);
        return 0;
    }
    const std::string folder = ParentPath(item);
    const std::string name = item.substr(item.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        *reason = "it does not name an entry of a folder";
        return 0;
    }
    if (!UseFolder(request, folder, reason)) return 0;
    const std::string resolved =
        Rebased(item, request->common, request->commonResolved);
    // The folder's device picks the trash; an entry on another one (a
    // mount point) cannot be renamed there, and says so below.
    TrashDir* trash =
        TrashFor(request, resolved, request->levels.back().id.first);
    if (request->trashesGrew) {
        RecheckLevels(request);
        request->trashesGrew = 0;
    }
    // A user who empties the home folder must not send the trash into
    // itself, nor what it already holds.
    if (request->levels.back().inTrash) {
        *reason = "it is in the trash";
        return 0;
    }
    // Only in a folder that holds a trash can an entry be a trash or hold
    // one; elsewhere the entry needs no look of its own.
    if (request->holdingTrash.count(request->levels.back().id) &&
        IsOrHoldsTrash(request, name, reason)) {
        return 0;
    }
    if (!trash->usable) {
        *reason = trash->reason;
        return 0;
    }
    std::string original = item;
    if (!trash->topdir.empty()) {
        // A volume's trash records where the entry was, from the top.
        if (!IsWithinFolder(resolved, trash->topdir) ||
            resolved == trash->topdir) {
            *reason =
                "it is not below its volume's top folder " + trash->topdir;
            return 0;
        }
        original = resolved.substr(
            trash->topdir == "/" ? 1 : trash->topdir.size() + 1);
    }
    const std::string info = TrashInfoText(original, DeletionDateNow(request));

    // The search for a free name goes on where it last stopped, so a name
    // met a thousand times costs one try, not a thousand.
    auto known = trash->nextAttempt.find(name);
    unsigned attempt = known == trash->nextAttempt.end() ? 0 : known->second;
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
        if (MoveInto(request->folderFd, name, trash->filesFd, candidate)) {
            if (attempt > 0 || known != trash->nextAttempt.end()) {
                trash->nextAttempt[name] = attempt + 1;
            }
            return 1;
        }
        const int error = errno;
        unlinkat(trash->infoFd, infoName.c_str(), 0);
        if (error == EEXIST) continue;  // left in files/ by someone else
        *reason = WhyNotMoved(request, name, error);
        return 0;
    }
    *reason = "the trash has no free name for it";
    return 0;
}
