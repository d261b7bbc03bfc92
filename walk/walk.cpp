// The tree walk: one listing per folder, each folder visited after all it
// holds. An entry whose name or path cannot be trusted to reach it is left
// out, and its folder, when that goes, takes it along.
#include "walk/walk.h"

#include <string.h>

#include <set>
#include <string>

#include "common/path_text.h"

int IsDotEntry(const char* name) {
    return name[0] == '.' &&
           (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

namespace {

// What one level of the walk knows of its folder.
struct Level {
    const char* folder;
    size_t folderBytes;
    size_t folderLength;  // as the rules count it
    EntryVisitor visitor;
    void* context;
    const PathRules* rules;
    WIN32_FIND_DATAA* self;  // the folder's own "." record, once listed
    // Where listed names are converted names: those already visited or
    // walked in this folder; null where they need no check.
    std::set<std::string>* named;
};

// 1 when the folder, a separator and a name of `nameBytes` bytes and
// `nameLength` units (as the rules count them), then `tailLength` more
// units, make a path within the rules' limit that fits, NUL included, in
// PathBufferBytes.
int Fits(const Level& level, size_t nameBytes, size_t nameLength,
         size_t tailLength) {
    if (level.folderBytes + 1 + nameBytes + tailLength + 1 > PathBufferBytes) {
        return 0;
    }
    return level.folderLength + 1 + nameLength + tailLength + 1 <=
           level.rules->limit;
}

// Writes the folder, a separator and `name` into `buffer`, which holds
// PathBufferBytes and has room for them (Fits said so).
void ComposePath(char* buffer, const Level& level, const char* name,
                 size_t nameBytes) {
    memcpy(buffer, level.folder, level.folderBytes);
    buffer[level.folderBytes] = PathSeparator;
    memcpy(buffer + level.folderBytes + 1, name, nameBytes + 1);
}

// 1 when a path composed with `name` reaches the listed entry itself. A
// name holding a character no name can hold, or a file listed as "." or
// "..", is what the ANSI code page made of the entry's name (best fit or
// '?'): such a path would reach a wildcard match, the folder itself or its
// parent. Under Win32 rules a name that loses its trailing dots or spaces,
// or names a device, reaches another entry or none.
int IsReachableName(const char* name, DWORD attributes,
                    const PathRules& rules) {
    if (HoldsAnyOf(name, InvalidNameCharacters)) return 0;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && IsDotEntry(name)) return 0;
    return !rules.win32Names || !IsNameWin32CannotReach(name);
}

// 1 when the path `entry`, composed with the listed `name`, names that
// entry and no other: where listed names are the code page's forms of the
// entries' own names, a look-alike (Lodz for Łodz, C for ℂ) reaches
// another entry or none. A lookup of `entry` must find an entry listed as
// `name` itself, and no other entry of the folder may have been named so.
int NamesItsOwnEntry(const Level& level, const char* entry, const char* name) {
    if (!level.named) return 1;
    WIN32_FIND_DATAA found;
    memset(&found, 0, sizeof found);
    HANDLE lookup = FindFirstFileA(entry, &found);
    if (lookup == INVALID_HANDLE_VALUE) return 0;
    FindClose(lookup);
    if (strcmp(found.cFileName, name) != 0) return 0;
    return level.named->insert(name).second;
}

int IsFolderToEnter(DWORD attributes) {
    // A link, junction or mounted volume leads out of the tree: it is
    // recycled itself, and nothing behind it is touched.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int WalkFolder(const char* folder, EntryVisitor visitor, void* context,
               const PathRules& rules);

// Visits or walks one listed entry. Returns the walk's go-on flag: 0 when
// the visitor or a nested walk stopped. An entry left out gives 1.
int VisitListed(const Level& level, WIN32_FIND_DATAA* record, char* entry) {
    const char* name = record->cFileName;
    const DWORD attributes = record->dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && IsDotEntry(name)) {
        // The folder and its parent, not its contents.
        if (name[1] == '\0') *level.self = *record;
        return 1;
    }
    if (!IsReachableName(name, attributes, *level.rules)) return 1;
    const size_t nameBytes = strlen(name);
    const size_t nameLength = PathLength(name, *level.rules);
    if (IsFolderToEnter(attributes)) {
        // A folder is listed through "folder\*.*": that path must fit too.
        if (!Fits(level, nameBytes, nameLength, 4)) return 1;
        ComposePath(entry, level, name, nameBytes);
        if (!NamesItsOwnEntry(level, entry, name)) return 1;
        return WalkFolder(entry, level.visitor, level.context, *level.rules);
    }
    if (!Fits(level, nameBytes, nameLength, 0)) return 1;
    ComposePath(entry, level, name, nameBytes);
    if (!NamesItsOwnEntry(level, entry, name)) return 1;
    return level.visitor(entry, record, level.context);
}

int WalkFolder(const char* folder, EntryVisitor visitor, void* context,
               const PathRules& rules) {
    WIN32_FIND_DATAA self;
    memset(&self, 0, sizeof self);
    // A listing without "." (a volume's root) still visits its folder as
    // one.
    self.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    self.cFileName[0] = '.';
    // UTF-8 holds every name: only another code page converts with loss.
    std::set<std::string> named;
    const int checkNames = rules.namesConverted && GetACP() != CP_UTF8;
    const Level level = {
        folder, strlen(folder), PathLength(folder, rules),    visitor, context,
        &rules, &self,          checkNames ? &named : nullptr};
    // "*.*" after the separator: three units.
    if (!Fits(level, 3, 3, 0)) return 0;
    char pattern[PathBufferBytes];
    ComposePath(pattern, level, "*.*", 3);

    WIN32_FIND_DATAA record;
    memset(&record, 0, sizeof record);
    HANDLE listing = FindFirstFileA(pattern, &record);
    if (listing == INVALID_HANDLE_VALUE) return 0;

    char entry[PathBufferBytes];
    int goOn = VisitListed(level, &record, entry);
    while (goOn) {
        memset(&record, 0, sizeof record);
        if (!FindNextFileA(listing, &record)) {
            // Only the end of the listing is its end; any other failure
            // leaves it unread, as a listing that cannot be opened.
            if (GetLastError() != ERROR_NO_MORE_FILES) goOn = 0;
            break;
        }
        goOn = VisitListed(level, &record, entry);
    }
    FindClose(listing);

    if (!goOn) return 0;
    return visitor(folder, &self, context);
}

}  // namespace

int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context,
                      const PathRules& rules) {
    return WalkFolder(folder, visitor, context, rules);
}

int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context) {
    return WalkFolder(folder, visitor, context, PlatformPathRules());
}
