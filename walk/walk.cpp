// The tree walk: one listing per folder, each folder visited after all it
// holds, stopping where a listing, a path or a name cannot be trusted.
#include "walk/walk.h"

#include <string.h>

#include "common/path_text.h"

int IsDotEntry(const char* name) {
    return name[0] == '.' &&
           (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

namespace {

// Writes `folder`, a separator and `name` into `buffer`, which holds
// MAX_PATH bytes. Returns 0, leaving the buffer as it was, when that path
// and its NUL would not fit.
int ComposePath(char* buffer, const char* folder, size_t folderLength,
                const char* name) {
    const size_t nameLength = strlen(name);
    if (folderLength + 1 + nameLength + 1 > MAX_PATH) return 0;
    memcpy(buffer, folder, folderLength);
    buffer[folderLength] = PathSeparator;
    memcpy(buffer + folderLength + 1, name, nameLength + 1);
    return 1;
}

// 1 when `name` can be the listed entry's own name; 0 when it holds a
// character no name can hold, or names a file "." or "..". Such a name is
// what the ANSI code page made of the entry's name (best fit or '?'), and a
// path composed with it would reach a wildcard match, the folder itself or
// its parent instead of the entry.
int IsEntryName(const char* name, DWORD attributes) {
    if (HoldsAnyOf(name, InvalidNameCharacters)) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsDotEntry(name);
}

int IsFolderToEnter(DWORD attributes) {
    // A link, junction or mounted volume leads out of the tree: it is
    // recycled itself, and nothing behind it is touched.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context) {
    const size_t folderLength = strlen(folder);
    char pattern[MAX_PATH];
    // A path too long for the buffers ends the walk as an unreadable
    // folder does: the tree is never cut short silently.
    if (!ComposePath(pattern, folder, folderLength, "*.*")) return 0;

    WIN32_FIND_DATAA first;
    memset(&first, 0, sizeof first);
    HANDLE listing = FindFirstFileA(pattern, &first);
    if (listing == INVALID_HANDLE_VALUE) return 0;

    // The listing's first entry is the folder's own "." and is never
    // examined; `first` describes the folder when it is visited at the end.
    WIN32_FIND_DATAA next;
    memset(&next, 0, sizeof next);
    char entry[MAX_PATH];
    int goOn = 1;
    // The fetch comes before the flag test, so one entry is fetched and
    // dropped after a stop.
    while (FindNextFileA(listing, &next) && goOn) {
        const DWORD attributes = next.dwFileAttributes;
        // A name that is not the entry's, like a path that does not fit,
        // ends the walk as an unreadable folder does.
        if (!IsEntryName(next.cFileName, attributes) ||
            !ComposePath(entry, folder, folderLength, next.cFileName)) {
            goOn = 0;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                   IsDotEntry(next.cFileName)) {
            // "." and ".." are the folder and its parent, not its contents.
        } else if (IsFolderToEnter(attributes)) {
            goOn = WalkDirectoryTree(entry, visitor, context);
        } else {
            goOn = visitor(entry, &next, context);
        }
    }
    FindClose(listing);

    if (!goOn) return 0;
    return visitor(folder, &first, context);
}
