// Where the target lies on its volume: a volume's root, or its Recycle Bin
// folder, is never emptied.
#ifndef BINIT_DRIVER_VOLUME_ROOT_H
#define BINIT_DRIVER_VOLUME_ROOT_H

#include <string>

#include "common/win32.h"

struct RootRules {
    // Every character that ends a path component, the composing one first.
    const char* separators;
    // 1 where paths have drives, shares and the \\?\ and \\.\ forms.
    int drives;
    // 1 where a volume's root holds its Recycle Bin folder: $Recycle.Bin,
    // or RECYCLER and RECYCLED of older systems.
    int recycleBins;
    // Names the root of the volume that holds a path; null where volumes
    // have no roots but the file system's.
    VolumePathFinder volumePath;
};

// The rules of the platform this build runs on.
RootRules PlatformRootRules();

// Sets `*walked` to the folder the run walks for `full`, the fully
// qualified target: `full` itself, or for a \\?\ or \\.\ spelling of a
// drive or share path the same path without that prefix (the shell takes
// only plain paths). Returns 0, leaving `*walked` empty, when the run must
// do nothing: `full` is the root of a volume (a drive, a share, a server's
// list of shares, a volume mounted on a folder), lies in a volume's Recycle
// Bin folder, is a \\?\ or \\.\ path of another kind or with "." or ".."
// components or forward slashes in it (which that form does not resolve),
// or its volume's root cannot be had (for a share's path, whose root its
// text names, that is no reason).
int FolderToWalk(const std::string& full, const RootRules& rules,
                 std::string* walked);

// 1 when the folder that `folder` leads to may be emptied too: `folder` is
// a fully qualified folder that FolderToWalk gave, and a link, junction or
// other reparse point on its way, the last component included, may lead
// elsewhere. The folder it leads to is opened, and its final path (every
// link resolved) must pass FolderToWalk as well and name that same folder
// again in this code page; and that folder must not be the root of the
// volume that `folder` or the final path lies on, by its text or by
// `rules.volumePath`, compared by volume serial number and file index.
// Returns 0 when one of these fails, and when any of them cannot be found
// out: the folder, its final path, its identity or a root's.
int LeadsToFolderToWalk(const std::string& folder, const RootRules& rules);

#endif  // BINIT_DRIVER_VOLUME_ROOT_H
