// The chain of open folders: down by name and identity, back by ".." or
// from the target.
#include "unix/trash/folder_chain.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "unix/say/i18n.h"
#include "unix/trash/decision.h"
#include "unix/trash/sys_calls.h"

namespace {

// A folder is opened for listing, never through a link: a folder swapped
// for a link to another is refused, not followed.
const int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// 1 when the folder open as `fd` is the file `id`.
int IsFile(int fd, const FileId& id) {
    struct stat about;
    return SysFstatatCall(fd, "", &about, AT_EMPTY_PATH) == 0 &&
           FileId(about.st_dev, about.st_ino) == id;
}

// Opens the folder at `rel` below the folder open as `fd` one component at
// a time, following no link on the way. Returns -1 with errno set.
int OpenBelow(int fd, const std::string& rel) {
    int current = SysOpenatCall(fd, ".", kListFlags);
    size_t start = 0;
    while (current >= 0 && start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(start, end - start);
        const int next = SysOpenatCall(current, part.c_str(), kListFlags);
        const int error = errno;
        SysCloseCall(current);
        errno = error;
        current = next;
        start = end + 1;
    }
    return current;
}

}  // namespace

int FolderChain::Descend(const char* name, const FileId& expected,
                         ChainLink* child, std::string* why) {
    ChainLink* parent = links_.back();
    const int fd = SysOpenatCall(parent->fd, name, kListFlags);
    if (fd < 0) {
        *why = errno == ENOTDIR || errno == ELOOP
                   ? std::string(_(kNotListed))
                   : Format(_("cannot open it: %s"), strerror(errno));
        return 0;
    }
    if (!IsFile(fd, expected)) {
        SysCloseCall(fd);
        *why = _(kNotListed);
        return 0;
    }
    child->fd = fd;
    child->id = expected;
    links_.push_back(child);
    // The open folders are the deepest `keptLevels_`; those above are
    // reached again through ".." on the way back.
    if (links_.size() > keptLevels_) {
        ChainLink* far = links_[links_.size() - 1 - keptLevels_];
        if (far->fd >= 0 && far != links_.front()) {
            SysCloseCall(far->fd);
            far->fd = -1;
        }
    }
    return 1;
}

int FolderChain::Ascend() {
    ChainLink* child = links_.back();
    links_.pop_back();
    ChainLink* parent = links_.back();
    int ok = 1;
    if (parent->fd < 0) {
        const int up = SysOpenatCall(child->fd, "..", kListFlags);
        if (up >= 0 && IsFile(up, parent->id)) {
            parent->fd = up;
        } else {
            if (up >= 0) SysCloseCall(up);
            // ".." leads elsewhere when the child moved, or fails when it
            // was never open; the parent may still be where it was: it is
            // reached again from the target, and taken only if it is the
            // folder planned.
            const int again = OpenBelow(links_.front()->fd, parent->rel);
            if (again >= 0 && IsFile(again, parent->id)) {
                parent->fd = again;
            } else {
                if (again >= 0) SysCloseCall(again);
                ok = 0;
            }
        }
    }
    if (child->fd >= 0) SysCloseCall(child->fd);
    child->fd = -1;
    return ok;
}
