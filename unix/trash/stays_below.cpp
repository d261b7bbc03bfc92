// What stays below the target, by the mount table.
#include "unix/trash/stays_below.h"

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/decision.h"
#include "unix/trash/paths.h"

void StaysBelow::Place(const std::vector<Mount>& mounts,
                       const std::string& root, int rootMountKnown,
                       uint64_t rootMount) {
    // Everything recorded there is a mount point or a bind mount's source,
    // all of which the table read now says again.
    stays_.clear();
    const size_t skip = root == "/" ? 1 : root.size() + 1;
    const Mount* own = nullptr;
    uint64_t ownId = 0;
    if (MountHolding(mounts, root, &ownId)) {
        for (const Mount& mount : mounts) {
            if (mount.id == ownId) own = &mount;
        }
    }
    if (rootMountKnown) {
        for (const Mount& mount : mounts) {
            if (mount.id == rootMount) own = &mount;
        }
    }
    // The target as a path of its own file system: where a bind mount of
    // a folder below it would have its root.
    std::string inFileSystem;
    if (own && IsWithinFolder(root, own->path)) {
        const std::string rest =
            root.size() == own->path.size()
                ? ""
                : root.substr(own->path == "/" ? 1 : own->path.size() + 1);
        inFileSystem = rest.empty() ? own->root : JoinPath(own->root, rest);
    }
    for (const Mount& mount : mounts) {
        if (mount.path.size() > root.size() &&
            IsWithinFolder(mount.path, root)) {
            AddMountPoint(mount.path.substr(skip));
        }
        if (own && mount.id != own->id && !inFileSystem.empty() &&
            mount.device == own->device &&
            mount.root.size() > inFileSystem.size() &&
            IsWithinFolder(mount.root, inFileSystem)) {
            const size_t cut =
                inFileSystem == "/" ? 1 : inFileSystem.size() + 1;
            const std::string rel = mount.root.substr(cut);
            if (!stays_.count(rel)) {
                Stay& stay = stays_[rel];
                stay.reason =
                    Format(_("it is mounted at '%s' too, as a bind mount"),
                           ShownName(mount.path).c_str());
            }
        }
    }
}

void StaysBelow::AddMountPoint(const std::string& rel) {
    Stay& stay = stays_[rel];
    stay.reason = _(kIsMount);
    stay.mountPoint = 1;
}

int StaysBelow::Of(const std::string& rel, std::string* at,
                   std::string* below) const {
    auto found = stays_.lower_bound(rel);
    if (found != stays_.end() && found->first == rel) {
        *at = found->second.reason;
        return 1;
    }
    const std::string prefix = rel + "/";
    found = stays_.lower_bound(prefix);
    if (found != stays_.end() &&
        found->first.compare(0, prefix.size(), prefix) == 0) {
        *below = found->second.mountPoint ? _(kHoldsMount) : _(kHoldsSource);
        return 1;
    }
    return 0;
}
