// Moving one entry into a trash folder: its info file first, then a rename
// that never replaces anything. Nothing here copies or deletes an entry;
// the only file ever removed is an info file this request just made, when
// its entry could not follow it.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

#include "platform/posix/report.h"
#include "platform/posix/sys_calls.h"
#include "platform/posix/trash/trash_parts.h"
#include "platform/posix/trash/trash_text.h"

namespace {

// Enough for every name a folder holds, without ever looping forever.
const unsigned kMostAttempts = 1000000;

// Moves the entry `item` of `folderFd` to `name` in `filesFd` unless
// something has that name. Returns 0 with errno set on failure, EEXIST when
// the name is taken.
int MoveInto(int folderFd, const std::string& item, int filesFd,
             const std::string& name) {
    if (SysRenameat2Call(folderFd, item.c_str(), filesFd, name.c_str(),
                         RENAME_NOREPLACE) == 0) {
        return 1;
    }
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without RENAME_NOREPLACE: look before moving. EINVAL
    // also means a folder moved into itself, which the plain rename
    // reports again.
    struct stat about;
    if (SysFstatatCall(filesFd, name.c_str(), &about, AT_SYMLINK_NOFOLLOW) ==
        0) {
        errno = EEXIST;
        return 0;
    }
    return SysRenameatCall(folderFd, item.c_str(), filesFd, name.c_str()) == 0;
}

// Writes all of `text` to `fd` and closes it. Returns 0 with errno set; the
// descriptor is closed either way.
int WriteAndClose(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote =
            SysWriteCall(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            SysCloseCall(fd);
            errno = error;
            return 0;
        }
        done += static_cast<size_t>(wrote);
    }
    return SysCloseCall(fd) == 0;
}

// The mount ID of the folder open as `fd`; 0 when it cannot be told.
uint64_t MountOf(int fd) {
    struct statx about;
    if (SysStatxCall(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &about) != 0 ||
        !(about.stx_mask & STATX_MNT_ID)) {
        return 0;
    }
    return about.stx_mnt_id;
}

// Why the rename of `name` in `folderFd` into `filesFd` failed with
// `error`, in the user's words.
std::string WhyNotMoved(int folderFd, const std::string& name, int filesFd,
                        int error) {
    struct stat entry, folder;
    if ((error == EBUSY || error == EXDEV) &&
        SysFstatatCall(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        SysFstatatCall(folderFd, "", &folder, AT_EMPTY_PATH) == 0 &&
        entry.st_dev != folder.st_dev) {
        return "it is a mount point";
    }
    if (error == EBUSY) return "it is in use as a mount point";
    if (error == EXDEV) {
        // Within one mount, as a lower-layer folder of an overlay, the file
        // system itself refuses: the trash is not elsewhere.
        const uint64_t here = MountOf(folderFd);
        const uint64_t there = MountOf(filesFd);
        if (here && there && here != there) {
            return "it is on another file system than its trash";
        }
        return "the file system cannot move it whole";
    }
    return strerror(error);
}

// Why the trash folder itself could not take an entry: its info file could
// not be made or written, with `error`. The trash is named, not the entry,
// which nothing is wrong with.
std::string WhyTrashRefuses(const TrashDir* trash, int error) {
    const std::string why = error == ENOSPC   ? "no space left on its device"
                            : error == EDQUOT ? "the disk quota is used up"
                                              : strerror(error);
    return "the trash folder '" + ShownName(trash->path) +
           "' cannot take it: cannot write in its info/ folder: " + why;
}

}  // namespace

int MoveBack(TrashDir* trash, const std::string& movedAs, int folderFd,
             const std::string& name) {
    if (SysRenameat2Call(trash->filesFd, movedAs.c_str(), folderFd,
                         name.c_str(), RENAME_NOREPLACE) != 0) {
        return 0;
    }
    SysUnlinkatCall(trash->infoFd, (movedAs + ".trashinfo").c_str(), 0);
    return 1;
}

int MoveToTrash(TrashDir* trash, int folderFd, const std::string& name,
                const std::string& original, const std::string& date,
                int* error, std::string* reason, std::string* movedAs) {
    *error = 0;
    const std::string info = TrashInfoText(original, date);
    // The search for a free name goes on where it last stopped, so a name
    // met a thousand times costs one try, not a thousand.
    unsigned attempt = 0;
    int wasKnown = 0;
    {
        std::lock_guard<std::mutex> names(trash->namesLock);
        auto known = trash->nextAttempt.find(name);
        wasKnown = known != trash->nextAttempt.end();
        if (wasKnown) attempt = known->second;
    }
    for (unsigned tries = 0; tries < kMostAttempts; ++tries, ++attempt) {
        const std::string candidate = TrashName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int fd = SysOpenatCall(
            trash->infoFd, infoName.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = WhyTrashRefuses(trash, errno);
            return 0;
        }
        if (!WriteAndClose(fd, info)) {
            *reason = WhyTrashRefuses(trash, errno);
            SysUnlinkatCall(trash->infoFd, infoName.c_str(), 0);
            return 0;
        }
        if (MoveInto(folderFd, name, trash->filesFd, candidate)) {
            if (attempt > 0 || wasKnown) {
                std::lock_guard<std::mutex> names(trash->namesLock);
                trash->nextAttempt[name] = attempt + 1;
            }
            *movedAs = candidate;
            return 1;
        }
        const int failure = errno;
        SysUnlinkatCall(trash->infoFd, infoName.c_str(), 0);
        if (failure == EEXIST) continue;  // left in files/ by someone else
        *error = failure;
        *reason = WhyNotMoved(folderFd, name, trash->filesFd, failure);
        return 0;
    }
    *reason = "the trash has no free name for it";
    return 0;
}
