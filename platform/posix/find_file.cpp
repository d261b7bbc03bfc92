// FindFirstFileA, FindNextFileA and FindClose over the folder listings of
// Linux. A listing is read whole when it opens and its descriptor closed at
// once, so that a walk holds none per level; what each listing saw (the
// folder it was, mount roots, trash folders) is kept for the request that
// follows. This file may hold only the listing and what it needs to
// describe an entry; nothing here changes the file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "platform/match/match_name.h"
#include "platform/posix/path_text.h"
#include "platform/posix/posix_layer.h"
#include "platform/posix/report.h"
#include "platform/posix/run_state.h"
#include "platform/posix/sys_calls.h"
#include "walk/walk.h"

static_assert(MAX_PATH == PATH_MAX, "MAX_PATH is the platform's limit");
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == NAME_MAX + 1,
              "a find record holds any name a folder can");

namespace {

// Attribute bits as one byte in a listing's names.
const unsigned char kFolderBit = 1;
const unsigned char kReparseBit = 2;

struct Listing {
    // Each entry as its attribute byte, its name and a NUL.
    std::string names;
    size_t at = 0;
    int phase = 0;  // 0: "." next, 1: ".." next, 2: the names, 3: nothing
    std::string pattern;
    bool matchAll = false;
};

ListingSeen seen;
int placesKnown = 0;
TrashPlaces places;

void Fill(WIN32_FIND_DATAA* record, const char* name, DWORD attributes) {
    record->dwFileAttributes = attributes;
    const size_t length = strnlen(name, NAME_MAX);
    memcpy(record->cFileName, name, length);
    record->cFileName[length] = '\0';
}

DWORD AttributesFromBits(unsigned char bits) {
    return ((bits & kFolderBit) ? FILE_ATTRIBUTE_DIRECTORY : 0) |
           ((bits & kReparseBit) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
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
                   (SysFstatatCall(folderFd, name, &about, 0) == 0 &&
                            S_ISDIR(about.st_mode)
                        ? FILE_ATTRIBUTE_DIRECTORY
                        : 0);
        case DT_UNKNOWN:
            if (SysFstatatCall(folderFd, name, &about, AT_SYMLINK_NOFOLLOW) !=
                0) {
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
    return SysFstatatCall(AT_FDCWD, "/", &root, 0) == 0 &&
           root.st_dev == about.st_dev && root.st_ino == about.st_ino;
}

// Describes the one entry `last` of `folder` in `record`. Returns null, the
// last error set, when it does not exist or is the root. A lookup is not a
// listing: it says nothing to the user and is not recorded.
Listing* LookUp(const std::string& folder, const std::string& last,
                WIN32_FIND_DATAA* record) {
    const int folderFd = SysOpenatCall(AT_FDCWD, folder.c_str(),
                                       O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : Win32ErrorFromErrno(errno));
        return nullptr;
    }
    struct stat about;
    DWORD attributes = 0;
    const int found = SysFstatatCall(folderFd, last.c_str(), &about,
                                     AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    const int isRoot = found && IsRoot(about);
    if (found && !isRoot) {
        attributes = AttributesOf(folderFd, last.c_str(), DT_UNKNOWN);
    }
    SysCloseCall(folderFd);
    if (!found) {
        SetLastError(Win32ErrorFromErrno(error));
        return nullptr;
    }
    if (isRoot) {
        // As on Windows, where a lookup of a drive's root finds nothing.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Listing* listing = new (std::nothrow) Listing;
    if (!listing) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Fill(record, last.c_str(), attributes);
    listing->phase = 3;
    return listing;
}

// Appends the entry `name` with its attributes to `listing`.
void Keep(Listing* listing, const char* name, DWORD attributes) {
    const unsigned char bits =
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? kFolderBit : 0) |
        ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kReparseBit : 0);
    listing->names += static_cast<char>(bits);
    listing->names += name;
    listing->names += '\0';
}

// The entries of `folder` that fit the pattern of `listing`, as a lookup
// with a wildcard asks: nothing recorded, nothing said. Returns 0 with the
// last error set.
int ReadPlainListing(const std::string& folder, Listing* listing) {
    const int fd = SysOpenatCall(AT_FDCWD, folder.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* opened = fd < 0 ? nullptr : SysFdopendirCall(fd);
    if (!opened) {
        const int error = errno;
        if (fd >= 0) SysCloseCall(fd);
        SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : Win32ErrorFromErrno(error));
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(opened, closedir);
    for (;;) {
        errno = 0;
        const struct dirent* entry = SysReaddirCall(opened);
        if (!entry) {
            if (!errno) return 1;
            SetLastError(Win32ErrorFromErrno(errno));
            return 0;
        }
        const char* name = entry->d_name;
        if (IsDotEntry(name) ||
            !MatchFileName(listing->pattern.c_str(), name)) {
            continue;
        }
        Keep(listing, name, AttributesOf(dirfd(opened), name, entry->d_type));
    }
}

// Names the folder whose listing failed with `error`, and counts it; a
// target that is not there is no listing's failure, and says nothing, as
// any other target with nothing to empty. Returns 0 with the last error
// set, for the caller to return.
int ListingFailed(const std::string& folder, int error,
                  const std::string& reason) {
    if (error != ENOENT || !seen.root.empty()) {
        ++seen.unlisted;
        ++Outcome.unlisted;
        ReportUnlisted(folder, reason.empty() ? strerror(error) : reason);
    }
    SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND
                                 : Win32ErrorFromErrno(error));
    return 0;
}

// Reads every entry of `folder` that fits the listing's pattern into
// `listing`. A listing of every entry, as a walk makes, records what it
// saw, shows a trash folder empty, and names the folder on standard error
// when it cannot be read whole. Returns 0, the last error set, on failure.
int ReadListing(const std::string& folder, Listing* listing) {
    if (!listing->matchAll) return ReadPlainListing(folder, listing);
    const int fd = SysOpenatCall(AT_FDCWD, folder.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ListingFailed(folder, errno, "");
    struct statx about;
    if (SysStatxCall(fd, "", AT_EMPTY_PATH, STATX_INO, &about) != 0) {
        const int error = errno;
        SysCloseCall(fd);
        return ListingFailed(folder, error, "");
    }
    const FileId id(makedev(about.stx_dev_major, about.stx_dev_minor),
                    about.stx_ino);
    if (seen.root.empty()) seen.root = folder;
    seen.folders[folder] = id;
    if (!placesKnown) {
        places = FindTrashPlaces();
        placesKnown = 1;
    }
    if (places.trashes.count(id)) {
        // The trash is never walked: what it holds is not the folder's.
        seen.trashes.insert(folder);
        SysCloseCall(fd);
        return 1;
    }
    const int isTopFolder =
        folder == "/" || ((about.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                          (about.stx_attributes & STATX_ATTR_MOUNT_ROOT));
    const int holdsHomeTrash = places.dataHomeKnown && id == places.dataHome;
    DIR* opened = SysFdopendirCall(fd);
    if (!opened) {
        const int error = errno;
        SysCloseCall(fd);
        return ListingFailed(folder, error, "");
    }
    // Closed on every way out, a failed allocation's included.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(opened, closedir);
    DIR* const stream = opened;
    for (;;) {
        errno = 0;
        const struct dirent* entry = SysReaddirCall(stream);
        if (!entry) {
            const int error = errno;
            if (error) return ListingFailed(folder, error, "");
            return 1;
        }
        const char* name = entry->d_name;
        if (IsDotEntry(name)) continue;
        const DWORD attributes =
            AttributesOf(dirfd(stream), name, entry->d_type);
        const int isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                             !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        // The walk stops where a path or a folder's pattern would not fit
        // in MAX_PATH: the folder is refused whole here instead, and said.
        const size_t room = folder.size() + 1 + strlen(name) + 1 +
                            (isFolder ? sizeof "/*.*" - 1 : 0);
        if (room > MAX_PATH) {
            return ListingFailed(folder, ENAMETOOLONG,
                                 "a path in it is longer than " +
                                     std::to_string(MAX_PATH - 1) + " bytes");
        }
        const std::string path = JoinPath(folder, name);
        if (attributes ==
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
                struct stat kind;
                if (SysFstatatCall(dirfd(stream), name, &kind,
                                   AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(kind.st_mode)) {
                    seen.mountRoots.insert(path);
                }
            }
        }
        if ((isTopFolder && isFolder && IsVolumeTrashName(name, places.uid)) ||
            (holdsHomeTrash && strcmp(name, "Trash") == 0)) {
            seen.trashes.insert(path);
            struct stat trash;
            if (isFolder && SysFstatatCall(dirfd(stream), name, &trash,
                                           AT_SYMLINK_NOFOLLOW) == 0) {
                places.trashes.insert(FileId(trash.st_dev, trash.st_ino));
            }
        }
        Keep(listing, name, attributes);
    }
}

// Fills `record` with the listing's next entry. Returns FALSE at the end
// (ERROR_NO_MORE_FILES).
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
    if (listing->phase > 2 || listing->at >= listing->names.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const char* entry = listing->names.data() + listing->at;
    const unsigned char bits = static_cast<unsigned char>(entry[0]);
    Fill(record, entry + 1, AttributesFromBits(bits));
    listing->at += 1 + strlen(entry + 1) + 1;
    return TRUE;
}

int HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

HANDLE FindFirst(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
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
    std::unique_ptr<Listing> listing(new (std::nothrow) Listing);
    if (!listing) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    listing->pattern = last;
    listing->matchAll = last == "*" || last == "*.*";
    if (!ReadListing(folder, listing.get())) return INVALID_HANDLE_VALUE;
    if (!NextMatch(listing.get(), lpFindFileData)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return listing.release();
}

}  // namespace

// Kernels that do not report mount roots are answered by comparing devices.
int IsMountRoot(int folderFd, const char* name) {
    struct statx about;
    if (SysStatxCall(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                     STATX_TYPE, &about) != 0) {
        return 0;
    }
    if (about.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        return (about.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    struct stat folder;
    return SysFstatatCall(folderFd, "", &folder, AT_EMPTY_PATH) == 0 &&
           makedev(about.stx_dev_major, about.stx_dev_minor) != folder.st_dev;
}

ListingSeen& Listings() {
    return seen;
}

void ForgetListings() {
    seen = ListingSeen();
    placesKnown = 0;
}

// No exception leaves a Win32 function: memory running out fails the call.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName,
                             LPWIN32_FIND_DATAA lpFindFileData) {
    try {
        return FindFirst(lpFileName, lpFindFileData);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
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
    delete static_cast<Listing*>(hFindFile);
    return TRUE;
}
