// FindFirstFileA, FindNextFileA and FindClose over opendir and readdir.
// This file may hold only the listing and what it needs to describe an
// entry; nothing here changes the file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/match/match_name.h"
#include "platform/posix/posix_layer.h"

static_assert(MAX_PATH == PATH_MAX, "MAX_PATH is the platform's limit");
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == NAME_MAX + 1,
              "a find record holds any name a folder can");

namespace {

struct Listing {
    DIR* folder = nullptr;  // null for the lookup of one entry
    int phase = 0;          // 0: "." next, 1: ".." next, 2: readdir
    std::string pattern;
    bool matchAll = false;
};

void Fill(WIN32_FIND_DATAA* record, const char* name, DWORD attributes) {
    record->dwFileAttributes = attributes;
    const size_t length = strnlen(name, NAME_MAX);
    memcpy(record->cFileName, name, length);
    record->cFileName[length] = '\0';
}

// Windows attributes of the entry `name` in `folderFd`, whose type readdir
// gave as `type`. Files cost no system call; folders and links one each.
DWORD AttributesOf(int folderFd, const char* name, unsigned char type) {
    struct stat about;
    switch (type) {
        case DT_DIR:
            return FILE_ATTRIBUTE_DIRECTORY |
                   (IsMountRoot(folderFd, name) ? FILE_ATTRIBUTE_REPARSE_POINT
                                                : 0);
        case DT_LNK:
            // A link is a reparse point, and a folder too when it leads to
            // one; a dangling link is just a reparse point.
            return FILE_ATTRIBUTE_REPARSE_POINT |
                   (fstatat(folderFd, name, &about, 0) == 0 &&
                            S_ISDIR(about.st_mode)
                        ? FILE_ATTRIBUTE_DIRECTORY
                        : 0);
        case DT_UNKNOWN:
            if (fstatat(folderFd, name, &about, AT_SYMLINK_NOFOLLOW) != 0) {
                return 0;
            }
            if (S_ISDIR(about.st_mode)) {
                return AttributesOf(folderFd, name, DT_DIR);
            }
            if (S_ISLNK(about.st_mode)) {
                return AttributesOf(folderFd, name, DT_LNK);
            }
            return 0;
        default:
            return 0;
    }
}

// Splits `path` at its last '/', taking trailing separators off first.
// Returns 0 for the root, however it is spelled.
int SplitPath(const char* path, std::string* folder, std::string* last) {
    std::string whole = path;
    while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *last = whole;
    } else {
        *folder = slash == 0 ? "/" : whole.substr(0, slash);
        *last = whole.substr(slash + 1);
    }
    return !last->empty();
}

int IsRoot(const struct stat& about) {
    struct stat root;
    return stat("/", &root) == 0 && root.st_dev == about.st_dev &&
           root.st_ino == about.st_ino;
}

// Describes the one entry `last` of `folder` in `record`. Returns null, the
// last error set, when it does not exist or is the root.
Listing* LookUp(const std::string& folder, const std::string& last,
                WIN32_FIND_DATAA* record) {
    const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : Win32ErrorFromErrno(errno));
        return nullptr;
    }
    struct stat about;
    DWORD attributes = 0;
    const int found =
        fstatat(folderFd, last.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    if (found && !IsRoot(about)) {
        attributes = AttributesOf(folderFd, last.c_str(), DT_UNKNOWN);
    }
    close(folderFd);
    if (!found) {
        SetLastError(Win32ErrorFromErrno(error));
        return nullptr;
    }
    if (IsRoot(about)) {
        // As on Windows, where a lookup of a drive's root finds nothing.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Fill(record, last.c_str(), attributes);
    Listing* listing = new Listing;
    listing->phase = 3;  // nothing follows the one entry
    return listing;
}

// Fills `record` with the listing's next entry that fits its pattern.
// Returns FALSE at the end (ERROR_NO_MORE_FILES) or on a failed read.
BOOL NextMatch(Listing* listing, WIN32_FIND_DATAA* record) {
    // The walker relies on "." and ".." coming first, whatever readdir does.
    while (listing->phase < 2) {
        const char* name = listing->phase++ == 0 ? "." : "..";
        if (listing->matchAll ||
            MatchFileName(listing->pattern.c_str(), name)) {
            Fill(record, name, FILE_ATTRIBUTE_DIRECTORY);
            return TRUE;
        }
    }
    if (!listing->folder) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(listing->folder);
        if (!entry) {
            SetLastError(errno ? Win32ErrorFromErrno(errno)
                               : ERROR_NO_MORE_FILES);
            return FALSE;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' &&
            (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        if (!listing->matchAll &&
            !MatchFileName(listing->pattern.c_str(), name)) {
            continue;
        }
        Fill(record, name,
             AttributesOf(dirfd(listing->folder), name, entry->d_type));
        return TRUE;
    }
}

int HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

// Kernels that do not report mount roots are answered by comparing devices.
int IsMountRoot(int folderFd, const char* name) {
    struct statx about;
    if (statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE,
              &about) != 0) {
        return 0;
    }
    if (about.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        return (about.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct stat folder;
    return fstat(folderFd, &folder) == 0 &&
           makedev(about.stx_dev_major, about.stx_dev_minor) != folder.st_dev;
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName,
                             LPWIN32_FIND_DATAA lpFindFileData) {
    std::string folder, last;
    if (!lpFileName || !SplitPath(lpFileName, &folder, &last)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only the last component is a pattern: '*' and '?' elsewhere are
    // ordinary characters of a Linux name.
    if (!HasWildcard(last)) {
        Listing* one = LookUp(folder, last, lpFindFileData);
        return one ? static_cast<HANDLE>(one) : INVALID_HANDLE_VALUE;
    }
    DIR* folderStream = opendir(folder.c_str());
    if (!folderStream) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    Listing* listing = new Listing;
    listing->folder = folderStream;
    listing->pattern = last;
    listing->matchAll = last == "*" || last == "*.*";
    if (!NextMatch(listing, lpFindFileData)) {
        const DWORD error = GetLastError();
        FindClose(listing);
        SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND
                                                  : error);
        return INVALID_HANDLE_VALUE;
    }
    return listing;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    if (!hFindFile || hFindFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return NextMatch(static_cast<Listing*>(hFindFile), lpFindFileData);
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    if (!hFindFile || hFindFile == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Listing* listing = static_cast<Listing*>(hFindFile);
    if (listing->folder) closedir(listing->folder);
    delete listing;
    return TRUE;
}
