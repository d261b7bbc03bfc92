// What stays below the target, by the mount table.
#include "unix/trash/stays_below.h"

#include <limits.h>
#include <stdlib.h>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/decision.h"
#include "unix/trash/paths.h"

namespace {

// The folders of an overlay's lowerdir value, split at each ':' that is not
// escaped, each "\x" taken as "x", as the overlay reads its options.
std::vector<std::string> SplitLayers(const std::string& value) {
    // Starts with one empty layer, so back() is valid and callers may take [0] even of an empty
    // value.
    std::vector<std::string> layers(1);
    for (size_t at = 0; at < value.size(); ++at) {
        // `/a\:b:/c` gives "/a:b" and "/c". A backslash that ends the value has nothing to escape
        // and is kept as it is.
        if (value[at] == '\\' && at + 1 < value.size()) {
            layers.back() += value[++at];
        } else if (value[at] == ':') {
            layers.emplace_back();
        } else {
            layers.back() += value[at];
        }
    }
    return layers;
}

// `path` with its links resolved where it can be, else as it is.
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist or cannot be reached, and the path as written
    // then serves.
    return path.size() < PATH_MAX && realpath(path.c_str(), resolved) ? resolved
                                                                      : path;
}

}  // namespace

// `root` is the target's full path. A path that is not absolute cannot be placed against it and is
// dropped, as are the empty layers SplitLayers yields between two colons.
void StaysBelow::AddUsed(const std::string& root, const std::string& path,
                         Kind kind, const std::string& reason) {
    if (path.empty() || path[0] != '/') return;
    // Resolved once: both looks below take it.
    const std::string resolved = Resolved(path);
    // The path as written is tried first, then with links resolved, since either form may lead
    // into the target. The first one strictly inside it settles the matter.
    for (const std::string& full : {path, resolved}) {
        if (!IsWithinFolder(full, root)) continue;
        if (full.size() == root.size()) {
            // The target cannot be an entry of itself, so a layer that is the target goes to
            // targetStays_, where the first reason found is kept.
            if (kind == kLayer && targetStays_.empty()) targetStays_ = reason;
            continue;
        }
        // The '/' after the root goes too: below "/home/u", "/home/u/up" gives "up". The root "/"
        // is its own slash, so only one character is cut.
        const std::string rel = full.substr(root == "/" ? 1 : root.size() + 1);
        // An earlier stay keeps its reason and kind, so a mount point is not relabelled as a
        // layer.
        if (!stays_.count(rel)) {
            Stay& stay = stays_[rel];
            stay.reason = reason;
            stay.kind = kind;
        }
        return;
    }
    // The target inside a layer: emptying it changes what the overlay
    // shows under its feet.
    for (const std::string& full : {path, resolved}) {
        if (kind == kLayer && targetStays_.empty() &&
            IsWithinFolder(root, full)) {
            targetStays_ = reason;
        }
    }
}

// Walks the comma-separated options: "rw,upperdir=/u" skips "rw", which has no value, and records
// "/u".
void StaysBelow::AddLayers(const std::string& root, const Mount& mount) {
    const std::string at = ShownName(mount.path);
    size_t start = 0;
    while (start <= mount.options.size()) {
        size_t comma = mount.options.find(',', start);
        if (comma == std::string::npos) comma = mount.options.size();
        const std::string option = mount.options.substr(start, comma - start);
        // Moved on before any `continue`, or an option without '=' would be read forever. After
        // the last option `start` is one past the size, which ends the loop.
        start = comma + 1;
        const size_t equals = option.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = option.substr(0, equals);
        // Decoded only after the cuts at ',' and '=', so that a character the decoding brings out
        // is not taken for a separator.
        const std::string value = DecodeMountPath(option.substr(equals + 1));
        if (name == "upperdir") {
            AddUsed(root, SplitLayers(value)[0], kLayer,
                    Format(_("it is the upper layer of the overlay mounted "
                             "at '%s'"),
                           at.c_str()));
        } else if (name == "workdir") {
            AddUsed(root, SplitLayers(value)[0], kLayer,
                    Format(_("it is the work folder of the overlay mounted "
                             "at '%s'"),
                           at.c_str()));
        } else if (name == "lowerdir" || name == "lowerdir+" ||
                   name == "datadir+") {
            for (const std::string& layer : SplitLayers(value)) {
                AddUsed(root, layer, kLayer,
                        Format(_("it is a lower layer of the overlay mounted "
                                 "at '%s'"),
                               at.c_str()));
            }
        }
    }
}

void StaysBelow::Place(const std::vector<Mount>& mounts,
                       const std::string& root, int rootMountKnown,
                       uint64_t rootMount,
                       const std::vector<std::string>& backing) {
    // Everything recorded there is a mount point or what a mount uses, all
    // of which the table read now says again.
    stays_.clear();
    targetStays_.clear();
    const size_t skip = root == "/" ? 1 : root.size() + 1;
    // The mount the target lies on. It points into `mounts` and is not kept after the call.
    const Mount* own = nullptr;
    uint64_t ownId = 0;
    if (MountHolding(mounts, root, &ownId)) {
        for (const Mount& mount : mounts) {
            if (mount.id == ownId) own = &mount;
        }
    }
    // The id learned from the target itself outranks the one found by path, but only if the table
    // lists it; otherwise the earlier pick stands.
    if (rootMountKnown) {
        for (const Mount& mount : mounts) {
            if (mount.id == rootMount) own = &mount;
        }
    }
    // The target as a path of its own file system: where a bind mount of
    // a folder below it would have its root.
    std::string inFileSystem;
    // With a mount at "/mnt" whose root is "/data", the target "/mnt/x" is "/data/x" in its file
    // system. Without a known mount this stays empty and no bind sources are sought.
    if (own && IsWithinFolder(root, own->path)) {
        const std::string rest =
            root.size() == own->path.size()
                ? ""
                : root.substr(own->path == "/" ? 1 : own->path.size() + 1);
        inFileSystem = rest.empty() ? own->root : JoinPath(own->root, rest);
    }
    for (const Mount& mount : mounts) {
        // Strictly longer, so a mount on the target itself is not taken for an entry below it.
        if (mount.path.size() > root.size() &&
            IsWithinFolder(mount.path, root)) {
            AddMountPoint(mount.path.substr(skip));
        }
        // Another mount of the same device whose root lies deeper than the target shows a folder
        // of the target elsewhere: for "/data/x", a root of "/data/x/y" records "y".
        if (own && mount.id != own->id && !inFileSystem.empty() &&
            mount.device == own->device &&
            mount.root.size() > inFileSystem.size() &&
            IsWithinFolder(mount.root, inFileSystem)) {
            const size_t cut =
                inFileSystem == "/" ? 1 : inFileSystem.size() + 1;
            const std::string rel = mount.root.substr(cut);
            // The kind is left at its default, kBindSource. A mount point already recorded here
            // keeps its reason.
            if (!stays_.count(rel)) {
                Stay& stay = stays_[rel];
                stay.reason =
                    Format(_("it is mounted at '%s' too, as a bind mount"),
                           ShownName(mount.path).c_str());
            }
        }
        if (mount.type == "overlay") AddLayers(root, mount);
    }
    // Placed last, so a file already recorded for another reason keeps that one.
    for (const std::string& file : backing) {
        AddUsed(root, file, kBacking,
                _("it is the backing file of a loop device"));
    }
}

// Overwrites whatever was recorded for `rel`, unlike the other recorders: being a mount point wins
// whichever row of the table comes first.
void StaysBelow::AddMountPoint(const std::string& rel) {
    Stay& stay = stays_[rel];
    stay.reason = _(kIsMount);
    stay.kind = kMountPoint;
}

// Fills only one of `at` and `below`, the entry's own stay coming first. An entry inside a stay is
// not matched: with "m" recorded, "m/x" gives 0.
int StaysBelow::Of(const std::string& rel, std::string* at,
                   std::string* below) const {
    auto found = stays_.lower_bound(rel);
    if (found != stays_.end() && found->first == rel) {
        *at = found->second.reason;
        return 1;
    }
    // Needs a second search, because names such as "a-b" sort between "a" and "a/x": from "a" the
    // map would give "a-b", while from "a/" it gives "a/x".
    const std::string prefix = rel + "/";
    found = stays_.lower_bound(prefix);
    if (found != stays_.end() &&
        found->first.compare(0, prefix.size(), prefix) == 0) {
        // Several stays may lie below; the first in the map's order alone gives the reason.
        switch (found->second.kind) {
            case kMountPoint:
                *below = _(kHoldsMount);
                break;
            case kBindSource:
                *below = _(kHoldsSource);
                break;
            case kLayer:
                *below = _("it holds a layer of an overlay mount");
                break;
            case kBacking:
                *below = _("it holds the backing file of a loop device");
                break;
        }
        return 1;
    }
    return 0;
}
