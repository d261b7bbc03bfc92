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

// `argument` with its closing quote read back: the start-up reads the
// backslash before a closing quote as an escape, so `"C:\Data Backup\"`
// (PowerShell's and tab completion's form) arrives as `C:\Data Backup"`.
// Where `invalid` holds '"', which no name can hold, a '"' that ends
// `argument` and is its only one becomes `separator` again. Every other
// argument is returned unchanged.
std::string WithClosingQuoteRead(const std::string& argument,
                                 const char* invalid, char separator);

inline std::string WithClosingQuoteRead(const std::string& argument) {
    return WithClosingQuoteRead(argument, InvalidNameCharacters, PathSeparator);
}

// 1 when a component of `path` is a name a Win32 path cannot reach
// (IsNameWin32CannotReach): "C:\x\T." names T, not T., and "C:\x\aux"
// a device. With `win32Names` 0, always 0.
int HoldsNameWin32CannotReach(const std::string& path, const char* separators,
                              int win32Names);

inline int HoldsNameWin32CannotReach(const std::string& path) {
    return HoldsNameWin32CannotReach(path, PathSeparators, Win32NameRules);
}

#endif  // BINIT_DRIVER_TARGET_PATH_H
