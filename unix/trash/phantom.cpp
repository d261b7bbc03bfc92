// Info files that refer to nothing: written by a request that died (a
// kill, a power cut) between its info file and its rename. One is cleared
// only where an entry's name meets it, never by a scan of the trash.
#include "unix/trash/phantom.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_dir.h"

int ClearPhantom(TrashDir* trash, const std::string& infoName,
                 const std::string& candidate) {
    struct stat info, entry;
    if (SysFstatatCall(trash->infoFd, infoName.c_str(), &info,
                       AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return 0;
    }
    // Every request moves its entry within moments of writing its info
    // file (binit within kPhantomAge - kCommitMargin, or it writes a new
    // one): a younger info file may be one whose entry is about to come.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (info.st_mtim.tv_sec > now.tv_sec - kPhantomAge) return 0;
    // An info file whose entry is in files/ is never touched.
    if (SysFstatatCall(trash->filesFd, candidate.c_str(), &entry,
                       AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
        return 0;
    }
    // Set aside first, then removed only when it is still the file looked
    // at, by inode and modification time (a new file may reuse the inode
    // number): another request clearing the same phantom may have made a
    // new info file at that name in between, which is put back.
    // The name set aside is the thread's own: threads of one request clear
    // phantoms at once.
    const std::string aside =
        ".phantom-" + std::to_string(getpid()) + "-" + std::to_string(gettid());
    if (SysRenameat2Call(trash->infoFd, infoName.c_str(), trash->infoFd,
                         aside.c_str(), RENAME_NOREPLACE) != 0) {
        return 0;
    }
    struct stat moved;
    if (SysFstatatCall(trash->infoFd, aside.c_str(), &moved,
                       AT_SYMLINK_NOFOLLOW) == 0 &&
        moved.st_dev == info.st_dev && moved.st_ino == info.st_ino &&
        moved.st_mtim.tv_sec == info.st_mtim.tv_sec &&
        moved.st_mtim.tv_nsec == info.st_mtim.tv_nsec &&
        SysUnlinkatCall(trash->infoFd, aside.c_str(), 0) == 0) {
        return 1;
    }
    SysRenameat2Call(trash->infoFd, aside.c_str(), trash->infoFd,
                     infoName.c_str(), RENAME_NOREPLACE);
    return 0;
}
