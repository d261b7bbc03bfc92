// Trailing separators off the target, roots kept as they are.
#include "driver/target_path.h"

#include <string.h>

#include "common/path_rules.h"
#include "common/path_text.h"

namespace {

int IsSeparator(char c, const char* separators) {
    return c != '\0' && strchr(separators, c) != nullptr;
}

// 1 when `path`, which ends in no separator, is empty or names a root by
// its text alone: with `drives`, a drive (C:) or a share (\\server\share,
// or less of it).
int IsRootText(const std::string& path, const char* separators, int drives) {
    if (path.empty()) return 1;
    if (!drives) return 0;
    if (path.size() == 2 && path[1] == ':') return 1;
    if (path.size() < 2 || !IsSeparator(path[0], separators) ||
        !IsSeparator(path[1], separators)) {
        return 0;
    }
    // \\server\share: at most two components after the leading pair.
    int components = 0;
    const char* rest = path.c_str() + 2;
    while (*rest) {
        const size_t name = LengthBefore(rest, separators);
        if (name) ++components;
        rest += name;
        while (IsSeparator(*rest, separators)) ++rest;
    }
    return components <= 2;
}

}  // namespace

std::string WithoutTrailingSeparators(const std::string& path,
                                      const char* separators, int drives) {
    const size_t kept = LengthWithoutTrailing(path.c_str(), separators);
    if (kept == path.size()) return path;
    const std::string shorter = path.substr(0, kept);
    return IsRootText(shorter, separators, drives) ? path : shorter;
}

std::string WithClosingQuoteRead(const std::string& argument,
                                 const char* invalid, char separator) {
    if (!strchr(invalid, '"') || argument.empty() || argument.back() != '"' ||
        argument.find('"') != argument.size() - 1) {
        return argument;
    }
    std::string read = argument;
    read.back() = separator;
    return read;
}

int HoldsNameWin32CannotReach(const std::string& path, const char* separators,
                              int win32Names) {
    if (!win32Names) return 0;
    const char* rest = path.c_str();
    while (*rest) {
        const size_t length = LengthBefore(rest, separators);
        if (length &&
            IsNameWin32CannotReach(std::string(rest, length).c_str())) {
            return 1;
        }
        rest += length;
        while (IsSeparator(*rest, separators)) ++rest;
    }
    return 0;
}
