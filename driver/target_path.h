// The target as the run looks it up and walks it.
#ifndef BINIT_DRIVER_TARGET_PATH_H
#define BINIT_DRIVER_TARGET_PATH_H

#include <string>

#include "common/win32.h"

// `path` without the separators it ends with, since a lookup of a folder
// fails on them. Where taking them off would leave nothing or a root (with
// `drives`: C:, \\server\share), `path` is returned unchanged: a root
// stays a root, never the drive-relative C:.
std::string WithoutTrailingSeparators(const std::string& path,
                                      const char* separators, int drives);

inline std::string WithoutTrailingSeparators(const std::string& path) {
    return WithoutTrailingSeparators(path, PathSeparators, PathsHaveDrives);
}

#endif  // BINIT_DRIVER_TARGET_PATH_H
