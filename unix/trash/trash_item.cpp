// Moving one entry into a trash folder: its info file first, made durable
// by the caller, then a rename that never replaces anything. Nothing here
// copies or deletes an entry; the only files ever removed are an info file
// this request just made, when its entry could not follow it, and one that
// refers to nothing (phantom.cpp).
#include "unix/trash/trash_item.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <string>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/kept_files.h"
#include "unix/trash/phantom.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_sync.h"
#include "unix/trash/trash_text.h"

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

// Writes all of `text` to `fd`, then looks at it into `about` (its
// modification time is then the write's). With `keep`, leaves it open,
// its writeback started; else closes it. Returns 0 with errno set; the
// descriptor is closed then.
int WriteInfo(int fd, const std::string& text, struct stat* about, int keep) {
    size_t done = 0;
    int error = 0;
    while (done < text.size() && !error) {
        const ssize_t wrote =
            SysWriteCall(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) error = wrote < 0 ? errno : EIO;
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
    if (!error && SysFstatatCall(fd, "", about, AT_EMPTY_PATH) != 0) {
        error = errno;
    }
    // The writeback of every info file of a batch started as each is
    // written, so that their syncs find the data on its way and the file
    // system commits them together; a file system without it (EINVAL,
    // ENOSYS, ESPIPE) leaves it to the sync.
    if (!error && keep &&
        SysSyncFileRangeCall(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
        errno != EINVAL && errno != ENOSYS && errno != ESPIPE) {
        error = errno;
    }
    if (error) {
        SysCloseCall(fd);
        errno = error;
        return 0;
    }
    return keep || SysCloseCall(fd) == 0;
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
        return _("it is a mount point");
    }
    if (error == EBUSY) return _("it is in use as a mount point");
    if (error == EXDEV) {
        // Within one mount, as a lower-layer folder of an overlay, the file
        // system itself refuses: the trash is not elsewhere.
        const uint64_t here = MountOf(folderFd);
        const uint64_t there = MountOf(filesFd);
        if (here && there && here != there) {
            return _("it is on another file system than its trash");
        }
        return _("the file system cannot move it whole");
    }
    return strerror(error);
}

// Why the trash folder itself could not take an entry: its info file could
// not be made or written, with `error`. The trash is named, not the entry,
// which nothing is wrong with.
std::string WhyTrashRefuses(const TrashDir* trash, int error) {
    const char* why = error == ENOSPC   ? _("no space left on its device")
                      : error == EDQUOT ? _("the disk quota is used up")
                                        : strerror(error);
    return Format(_("the trash folder '%s' cannot take it: cannot write in "
                    "its info/ folder: %s"),
                  ShownName(trash->path).c_str(), why);
}

// Creates and writes the info file of `move` under the first free name
// from its attempt on, and records it. Returns 0, no info file left, with
// the reason and errno set to what failed.
int PrepareFrom(PendingMove* move, unsigned* tries, std::string* reason) {
    TrashDir* trash = move->trash;
    for (; *tries < kMostAttempts; ++*tries, ++move->attempt) {
        const std::string candidate = TrashName(move->name, move->attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = SysOpenatCall(trash->infoFd, infoName.c_str(), flags, 0600);
        if (fd < 0 && errno == EEXIST) {
            if (ClearPhantom(trash, infoName, candidate)) {
                fd =
                    SysOpenatCall(trash->infoFd, infoName.c_str(), flags, 0600);
            } else {
                // Not cleared, whatever its look met on the way (another
                // request cleared it first, or put its own file there): the
                // name is passed over.
                errno = EEXIST;
            }
        }
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            *reason = WhyTrashRefuses(trash, error);
            errno = error;
            return 0;
        }
        struct stat about;
        const int keep = trash->durable && MayKeepOpen();
        if (!WriteInfo(fd, move->info, &about, keep)) {
            const int error = errno;
            if (keep) GiveBackKept();
            *reason = WhyTrashRefuses(trash, error);
            SysUnlinkatCall(trash->infoFd, infoName.c_str(), 0);
            errno = error;
            return 0;
        }
        clock_gettime(CLOCK_MONOTONIC, &move->madeAt);
        move->candidate = candidate;
        move->infoId = {about.st_dev, about.st_ino};
        move->infoTime = about.st_mtim;
        move->prepared = 1;
        move->durable = 0;
        move->infoFile = keep ? fd : -1;
        // The next entry of this name starts its search past this one.
        std::lock_guard<std::mutex> names(trash->namesLock);
        auto known = trash->nextAttempt.find(move->name);
        if (move->attempt > 0 || known != trash->nextAttempt.end()) {
            trash->nextAttempt[move->name] = move->attempt + 1;
        }
        return 1;
    }
    *reason = _("the trash has no free name for it");
    return 0;
}

// 1 when `about` is the info file `move` made: the same inode, written at
// the same moment (an inode number is reused once its file is gone).
int IsFileMade(const PendingMove& move, const struct stat& about) {
    return FileId(about.st_dev, about.st_ino) == move.infoId &&
           about.st_mtim.tv_sec == move.infoTime.tv_sec &&
           about.st_mtim.tv_nsec == move.infoTime.tv_nsec;
}

// 1 when `move` waited so long since its info file was written that
// another request could soon take that file for one referring to nothing.
int WaitedTooLong(const PendingMove& move) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec - move.madeAt.tv_sec >= kPhantomAge - kCommitMargin;
}

// Its info file made again under the next free name from `attempt`, and
// made durable alone. Returns 0, no info file left, with the reason.
int PrepareAgain(PendingMove* move, unsigned attempt, unsigned* tries,
                 std::string* reason) {
    AbandonMove(move);
    move->attempt = attempt;
    if (!PrepareFrom(move, tries, reason)) return 0;
    if (!MakeInfoDurable(move, 1, reason)) {
        AbandonMove(move);
        return 0;
    }
    return 1;
}

}  // namespace

PendingMove::PendingMove(PendingMove&& other) noexcept {
    *this = std::move(other);
}

PendingMove& PendingMove::operator=(PendingMove&& other) noexcept {
    if (this == &other) return *this;
    CloseInfoFile(this);
    trash = other.trash;
    name = std::move(other.name);
    info = std::move(other.info);
    attempt = other.attempt;
    candidate = std::move(other.candidate);
    infoId = other.infoId;
    infoTime = other.infoTime;
    madeAt = other.madeAt;
    prepared = other.prepared;
    durable = other.durable;
    infoFile = other.infoFile;
    other.infoFile = -1;
    return *this;
}

PendingMove::~PendingMove() {
    CloseInfoFile(this);
}

int CloseInfoFile(PendingMove* move) {
    return CloseKept(&move->infoFile);
}

int PrepareMove(TrashDir* trash, const std::string& name,
                const std::string& original, const std::string& date,
                PendingMove* move, std::string* reason) {
    *move = PendingMove();
    move->trash = trash;
    move->name = name;
    move->info = TrashInfoText(original, date);
    // The search for a free name goes on where it last stopped, so a name
    // met a thousand times costs one try, not a thousand.
    {
        std::lock_guard<std::mutex> names(trash->namesLock);
        auto known = trash->nextAttempt.find(name);
        move->attempt = known == trash->nextAttempt.end() ? 0 : known->second;
    }
    unsigned tries = 0;
    return PrepareFrom(move, &tries, reason);
}

void AbandonMove(PendingMove* move) {
    CloseInfoFile(move);
    if (!move->prepared) return;
    move->prepared = move->durable = 0;
    const std::string infoName = move->candidate + ".trashinfo";
    // A file at that name that is not the one made here is another
    // request's (ours was taken for a phantom meanwhile): it stays.
    struct stat about;
    if (SysFstatatCall(move->trash->infoFd, infoName.c_str(), &about,
                       AT_SYMLINK_NOFOLLOW) == 0 &&
        !IsFileMade(*move, about)) {
        return;
    }
    SysUnlinkatCall(move->trash->infoFd, infoName.c_str(), 0);
}

int CommitMove(PendingMove* move, int folderFd, int* error,
               std::string* reason) {
    *error = 0;
    if (!move->prepared || !move->durable) {
        AbandonMove(move);
        *reason = _("its info file is not durable");
        return 0;
    }
    TrashDir* trash = move->trash;
    unsigned tries = 0;
    if (trash->durable && WaitedTooLong(*move) &&
        !PrepareAgain(move, move->attempt, &tries, reason)) {
        return 0;
    }
    for (;;) {
        if (MoveInto(folderFd, move->name, trash->filesFd, move->candidate)) {
            CloseInfoFile(move);
            move->prepared = move->durable = 0;
            ++trash->moved;
            return 1;
        }
        const int failure = errno;
        if (failure == EEXIST) {
            // Left in files/ by someone else: the next free name.
            if (!PrepareAgain(move, move->attempt + 1, &tries, reason)) {
                return 0;
            }
            continue;
        }
        AbandonMove(move);
        *error = failure;
        *reason = WhyNotMoved(folderFd, move->name, trash->filesFd, failure);
        return 0;
    }
}

int MoveToTrash(TrashDir* trash, int folderFd, const std::string& name,
                const std::string& original, const std::string& date,
                int* error, std::string* reason, std::string* movedAs) {
    *error = 0;
    PendingMove move;
    if (!PrepareMove(trash, name, original, date, &move, reason)) return 0;
    if (!MakeInfoDurable(&move, 1, reason)) {
        AbandonMove(&move);
        return 0;
    }
    if (!CommitMove(&move, folderFd, error, reason)) return 0;
    *movedAs = move.candidate;
    return 1;
}

int MoveBack(TrashDir* trash, const std::string& movedAs, int folderFd,
             const std::string& name) {
    if (SysRenameat2Call(trash->filesFd, movedAs.c_str(), folderFd,
                         name.c_str(), RENAME_NOREPLACE) != 0) {
        return 0;
    }
    SysUnlinkatCall(trash->infoFd, (movedAs + ".trashinfo").c_str(), 0);
    --trash->moved;
    return 1;
}
