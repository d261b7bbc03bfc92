// Roots of volumes and their Recycle Bin folders, read from the target's
// text and from the volume that holds it.
#include "driver/volume_root.h"

#include <string.h>

#include <vector>

#include "common/path_text.h"

RootRules PlatformRootRules() {
    return RootRules{PathSeparators, PathsHaveDrives, Win32NameRules,
                     PlatformVolumePathFinder};
}

namespace {

int IsSeparator(char c, const RootRules& rules) {
    return c != '\0' && strchr(rules.separators, c) != nullptr;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// 1 when the `length` bytes at `text` are `upper` in any case of ASCII.
int SameIgnoringCase(const char* text, size_t length, const char* upper) {
    if (strlen(upper) != length) return 0;
    for (size_t i = 0; i < length; ++i) {
        if (Upper(text[i]) != upper[i]) return 0;
    }
    return 1;
}

// The components of `path` after its first `skip` bytes, in order.
std::vector<std::string> Components(const std::string& path, size_t skip,
                                    const RootRules& rules) {
    std::vector<std::string> components;
    const char* rest = path.c_str() + (skip < path.size() ? skip : path.size());
    while (*rest) {
        while (IsSeparator(*rest, rules)) ++rest;
        const size_t name = LengthBefore(rest, rules.separators);
        if (name) components.emplace_back(rest, name);
        rest += name;
    }
    return components;
}

// The length of the root that `path`'s text begins with: "C:\" (3), or
// "\\server\share\" with as much as there is of it; 0 when it begins
// with none of them (or, without drives, with no separator).
size_t TextRootLength(const std::string& path, const RootRules& rules) {
    if (!rules.drives) return IsSeparator(path[0], rules) ? 1 : 0;
    if (path.size() >= 2 && path[1] == ':') {
        return IsSeparator(path[2], rules) ? 3 : 2;
    }
    if (!IsSeparator(path[0], rules) || !IsSeparator(path[1], rules)) {
        return 0;
    }
    // Two components after the leading pair: server and share.
    size_t at = 2;
    for (int component = 0; component < 2; ++component) {
        while (IsSeparator(path[at], rules)) ++at;
        at += LengthBefore(path.c_str() + at, rules.separators);
    }
    while (IsSeparator(path[at], rules)) ++at;
    return at;
}

// 1 when `path` begins with two separators: a share's path.
int IsShareText(const std::string& path, const RootRules& rules) {
    return rules.drives && path.size() >= 2 && IsSeparator(path[0], rules) &&
           IsSeparator(path[1], rules);
}

// 1 when `path` is a root by its text alone: nothing but a drive or a
// share (or less of one) and separators, or only separators.
int IsRootText(const std::string& path, const RootRules& rules) {
    const size_t root = TextRootLength(path, rules);
    if (root == 0) return 0;
    for (size_t at = root; at < path.size(); ++at) {
        if (!IsSeparator(path[at], rules)) return 0;
    }
    return 1;
}

// Sets `*plain` to `full` without a \\?\ or \\.\ prefix: "C:\x" for
// "\\?\C:\x", "\\server\share" for "\\?\UNC\server\share". Returns 1 with
// `full` itself when it has no such prefix, and 0 for one that names
// another kind of path (a volume by its GUID, a device) or holds what the
// prefix leaves unresolved: "." or ".." components, or '/'.
int WithoutDevicePrefix(const std::string& full, const RootRules& rules,
                        std::string* plain) {
    *plain = full;
    if (!rules.drives || full.size() < 4 || !IsSeparator(full[0], rules) ||
        !IsSeparator(full[1], rules) || (full[2] != '?' && full[2] != '.') ||
        !IsSeparator(full[3], rules)) {
        return 1;
    }
    const std::string rest = full.substr(4);
    if (rest.find('/') != std::string::npos) return 0;
    for (const std::string& component : Components(rest, 0, rules)) {
        if (component == "." || component == "..") return 0;
    }
    if (rest.size() >= 4 && SameIgnoringCase(rest.c_str(), 3, "UNC") &&
        IsSeparator(rest[3], rules)) {
        *plain = std::string(2, rules.separators[0]) + rest.substr(4);
        return 1;
    }
    const char drive = Upper(rest[0]);
    if (rest.size() >= 2 && drive >= 'A' && drive <= 'Z' && rest[1] == ':') {
        *plain = rest;
        return 1;
    }
    return 0;
}

// 1 when `path` continues from its first `root` bytes with a Recycle Bin
// folder.
int IsInRecycleBin(const std::string& path, size_t root,
                   const RootRules& rules) {
    const std::vector<std::string> components = Components(path, root, rules);
    if (components.empty()) return 0;
    const std::string& first = components[0];
    for (const char* bin : {"$RECYCLE.BIN", "RECYCLER", "RECYCLED"}) {
        if (SameIgnoringCase(first.c_str(), first.size(), bin)) return 1;
    }
    return 0;
}

// 1 when `path` begins with `prefix`, ASCII case aside.
int BeginsWith(const std::string& path, const std::string& prefix) {
    if (prefix.size() > path.size()) return 0;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(path[i]) != Upper(prefix[i])) return 0;
    }
    return 1;
}

}  // namespace

int FolderToWalk(const std::string& full, const RootRules& rules,
                 std::string* walked) {
    walked->clear();
    std::string plain;
    if (full.empty() || !WithoutDevicePrefix(full, rules, &plain)) return 0;
    if (IsRootText(plain, rules)) return 0;
    if (rules.recycleBins &&
        IsInRecycleBin(plain, TextRootLength(plain, rules), rules)) {
        return 0;
    }
    if (rules.volumePath) {
        std::vector<char> root(PathBufferBytes + 1, '\0');
        if (!rules.volumePath(plain.c_str(), root.data(),
                              static_cast<DWORD>(root.size()))) {
            // Wine names no volume for a share's path (ERROR_INVALID_NAME);
            // the share's root is in its text, and was looked at above.
            if (!IsShareText(plain, rules)) return 0;
            *walked = plain;
            return 1;
        }
        std::string volume(root.data());
        const size_t kept =
            LengthWithoutTrailing(volume.c_str(), rules.separators);
        volume.resize(kept);
        const size_t plainKept =
            LengthWithoutTrailing(plain.c_str(), rules.separators);
        // The target is the root when the two name the same folder.
        if (plainKept == kept && BeginsWith(plain, volume)) return 0;
        if (rules.recycleBins && BeginsWith(plain, volume) &&
            IsInRecycleBin(plain, kept, rules)) {
            return 0;
        }
    }
    *walked = plain;
    return 1;
}

namespace {

// A file's identity: its volume's serial number and its index there.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

int IsSameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh &&
           a.indexLow == b.indexLow;
}

// A handle to the folder or file `path` leads to, for reading its
// attributes; INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenForAttributes(const std::string& path) {
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// Sets `*identity` to that of the file `handle` names. Returns 0 when it
// cannot be had, or is no identity (an index of 0, as some redirectors
// give every file).
int IdentityOf(HANDLE handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return 0;
    *identity =
        FileIdentity{information.dwVolumeSerialNumber,
                     information.nFileIndexHigh, information.nFileIndexLow};
    return identity->indexHigh != 0 || identity->indexLow != 0;
}

// The identity of what `path` leads to; 0 when it cannot be had.
int IdentityOfPath(const std::string& path, FileIdentity* identity) {
    HANDLE handle = OpenForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const int known = IdentityOf(handle, identity);
    CloseHandle(handle);
    return known;
}

// Sets `*final` to the path of what `handle` names, every link resolved.
// Returns 0 when the platform cannot give it.
int FinalPathOf(HANDLE handle, std::string* final) {
    std::string buffer(PathBufferBytes + 1, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD length = GetFinalPathNameByHandleA(
            handle, &buffer[0], static_cast<DWORD>(buffer.size()),
            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return 0;
        if (length < buffer.size()) {
            buffer.resize(length);
            *final = buffer;
            return 1;
        }
        // Too small: Windows gives the size with the NUL, Wine without.
        buffer.assign(length + 1, '\0');
    }
    return 0;
}

// The roots of the volume `path` lies on: the one its text begins with,
// and the one `rules.volumePath` names, where it names one.
std::vector<std::string> RootsOf(const std::string& path,
                                 const RootRules& rules) {
    std::vector<std::string> roots;
    const size_t text = TextRootLength(path, rules);
    if (text) roots.push_back(path.substr(0, text));
    if (rules.volumePath) {
        std::vector<char> root(PathBufferBytes + 1, '\0');
        if (rules.volumePath(path.c_str(), root.data(),
                             static_cast<DWORD>(root.size()))) {
            roots.emplace_back(root.data());
        }
    }
    return roots;
}

}  // namespace

int LeadsToFolderToWalk(const std::string& folder, const RootRules& rules) {
    HANDLE handle = OpenForAttributes(folder);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    FileIdentity target;
    std::string final;
    const int known =
        IdentityOf(handle, &target) && FinalPathOf(handle, &final);
    CloseHandle(handle);
    if (!known) return 0;
    // Every rule that refuses the target's text refuses the final path.
    std::string finalFolder;
    if (!FolderToWalk(final, rules, &finalFolder)) return 0;
    // In an ANSI code page the final path may have lost a character (to '?'
    // or a look-alike): it must lead back to the same folder.
    FileIdentity named;
    if (!IdentityOfPath(finalFolder, &named) || !IsSameFile(named, target)) {
        return 0;
    }
    // A share's root reached through a link inside it has a final path of
    // its own on some systems (Wine's, on the drive that holds the share):
    // the roots are compared by what they are.
    const std::string* const paths[] = {&folder, &finalFolder};
    for (const std::string* path : paths) {
        for (const std::string& root : RootsOf(*path, rules)) {
            FileIdentity identity;
            if (!IdentityOfPath(root, &identity)) return 0;
            if (IsSameFile(identity, target)) return 0;
        }
    }
    return 1;
}
