// Volume trashes that GLib's file managers do not show: GLib takes a mount
// it calls system-internal (tmpfs, overlay, a bind mount, /tmp, /var and
// the like) for a part of the OS and lists no trash on it, so Nautilus,
// Thunar and `gio trash --list` never show what went there, and a tmpfs
// loses it when it is unmounted. The request counts what went to each
// volume trash and, at its end, names each such trash.
#ifndef BINIT_UNIX_TRASH_HIDDEN_TRASH_H
#define BINIT_UNIX_TRASH_HIDDEN_TRASH_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "unix/say/report.h"
#include "unix/trash/mounts.h"
#include "unix/trash/trash_dir.h"

// 1 when GLib's trash (gvfs, and the file managers over it) skips the
// mount: x-gvfs-trash shows it and x-gvfs-notrash hides it; else GLib's
// system-internal rule (file system type, source, mount point, or a root
// other than "/").
int IsHiddenFromFileManagers(const Mount& facts);

// 1 when the mount's files live in memory (tmpfs, ramfs): its trash is
// cleared with it.
int IsClearedWithMount(const Mount& facts);

// What went to each volume trash of one request, by mount ID.
struct VolumeTrashUse {
    std::string trash;  // the trash folder
    size_t went = 0;
};
struct VolumeTrashesUsed {
    std::map<uint64_t, VolumeTrashUse> byMount;
};

// Counts `went` entries that went to `trash`, the trash of mount `mount`;
// the home trash (no top folder) is not counted.
void CountWent(VolumeTrashesUsed* used, uint64_t mount, const TrashDir& trash,
               size_t went);

// Names, on standard error, each trash of `used` that file managers do not
// show or that is cleared with its mount, by the mount table `mounts`.
void ReportHiddenTrashes(Progress* progress, const VolumeTrashesUsed& used,
                         const std::vector<Mount>& mounts);

#endif  // BINIT_UNIX_TRASH_HIDDEN_TRASH_H
