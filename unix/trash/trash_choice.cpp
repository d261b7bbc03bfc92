// The trash of each folder, and where an entry is recorded as coming from.
#include "unix/trash/trash_choice.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "unix/say/i18n.h"
#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

std::string TopdirOf(State* state, Folder* folder, dev_t device) {
    const auto key = std::make_pair(folder->mount, device);
    auto known = state->topdirs.find(key);
    if (known != state->topdirs.end()) return known->second;
    std::string path = Shown(state, folder->rel);
    // The folder's own descriptor starts the climb, not closed here. Each
    // folder on the way is looked at once: the one above becomes the one
    // here.
    int current = folder->fd;
    About here, above;
    const int looked = Look(state, current, "", &here);
    const int isTarget = folder == &state->root;
    if (isTarget && looked) state->targetClimb.assign(1, here.id);
    while (looked && path != "/") {
        const int up =
            SysOpenatCall(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0 || !Look(state, up, "", &above) ||
            above.id.first != device || above.id == here.id ||
            (above.mountKnown && above.mount != folder->mount) ||
            (!above.mountKnown && here.mountRoot == 1)) {
            if (up >= 0) SysCloseCall(up);
            break;
        }
        // Without statx, the mount table tells where the mount begins.
        if (!above.mountKnown) {
            uint64_t mount = 0;
            if (!MountHolding(state->trashes->mounts, ParentPath(path),
                              &mount) ||
                mount != folder->mount) {
                SysCloseCall(up);
                break;
            }
        }
        if (current != folder->fd) SysCloseCall(current);
        current = up;
        here = above;
        if (isTarget) state->targetClimb.push_back(here.id);
        path = ParentPath(path);
    }
    if (isTarget && current != folder->fd && state->targetTopFd < 0) {
        state->targetTopFd = current;  // the climb goes on from there
    } else if (current != folder->fd) {
        SysCloseCall(current);
    }
    state->topdirs[key] = path;
    if (looked) state->topdirIds[path] = here.id;
    return path;
}

void RecordVolumeTrashes(State* state, const std::string& topdir) {
    RecordTrash(state->trashes, JoinPath(topdir, ".Trash"), 0);
    const std::string uid = std::to_string(state->trashes->uid);
    RecordTrash(state->trashes, JoinPath(topdir, ".Trash/" + uid), 0);
    RecordTrash(state->trashes, JoinPath(topdir, ".Trash-" + uid), 0);
    // A climb that meets this top later need not look for them again.
    auto top = state->topdirIds.find(topdir);
    if (top != state->topdirIds.end()) {
        state->trashes->recordedTops.insert(top->second);
    }
}

namespace {

TrashDir* FindTrashOf(State* state, Folder* folder, std::string* why) {
    // The device of a folder entered is known from the look that found it
    // (the chain checks, entering, that it is that folder).
    struct stat about;
    if (folder->id != FileId()) {
        about.st_dev = folder->id.first;
    } else if (SysFstatatCall(folder->fd, "", &about, AT_EMPTY_PATH) != 0) {
        *why = Format(_("cannot look at its folder: %s"), strerror(errno));
        return nullptr;
    }
    if (!folder->mountKnown) {
        *why = _("the mount it lies on is not known");
        return nullptr;
    }
    const TrashSet& set = *state->trashes;
    std::string topdir;
    if (!set.homeMountKnown || folder->mount != set.homeMount ||
        about.st_dev != set.homeDevice) {
        topdir = TopdirOf(state, folder, about.st_dev);
    }
    TrashDir* trash =
        TrashFor(state->trashes, folder->mount, about.st_dev, topdir);
    if (!trash->usable) {
        *why = trash->reason;
        return nullptr;
    }
    return trash;
}

}  // namespace

TrashDir* TrashOf(State* state, Folder* folder, std::string* why) {
    if (!folder->trash && folder->trashWhy.empty()) {
        folder->trash = FindTrashOf(state, folder, &folder->trashWhy);
    }
    *why = folder->trashWhy;
    return folder->trash;
}

int OriginalPath(const TrashDir& trash, const std::string& shown,
                 std::string* original) {
    // The home trash records full paths: a restore from a relative one
    // would go wherever its client runs.
    if (trash.topdir.empty()) {
        if (shown.empty() || shown[0] != '/') return 0;
        *original = shown;
        return 1;
    }
    // A volume's trash records where the entry was, from its top.
    if (!IsWithinFolder(shown, trash.topdir) || shown == trash.topdir) {
        return 0;
    }
    *original = shown.substr(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    return 1;
}
