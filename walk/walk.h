// Depth-first walk of a folder tree, each folder reported after its contents.
#ifndef BINIT_WALK_WALK_H
#define BINIT_WALK_WALK_H

#include "common/path_rules.h"
#include "common/win32.h"

// Called once for every entry. `path` and `record` are valid only during the
// call; `context` is the walk's, unchanged at every depth. Returns nonzero to
// go on, 0 to stop the walk.
typedef int (*EntryVisitor)(const char* path, const WIN32_FIND_DATAA* record,
                            void* context);

// Reports every entry below `folder` to `visitor` in listing order, each
// folder after everything inside it, and last `folder` itself, with its
// "." record (or, in a listing without one, a record of a folder named
// "."). "." and ".." are skipped by name wherever the listing puts them. A
// folder entry that is a link (FILE_ATTRIBUTE_REPARSE_POINT) is reported as
// an entry and never entered.
//
// An entry that a composed path cannot be trusted to reach is left out:
// neither reported nor entered, and the walk goes on. That is a name
// holding one of InvalidNameCharacters or a file listed as "." or ".."
// (what a code page made of the name), under Win32 rules a name
// IsNameWin32CannotReach, an entry whose path, or for a folder whose
// "\*.*" pattern, is past the rules' limit, and, where the rules say
// listed names are converted and the ANSI code page is not UTF-8, a name
// whose lookup finds no entry of that very name (a look-alike that best
// fit made) or that an entry of the folder already had. Its folder,
// reported after it, holds it still.
//
// Returns the visitor's result for `folder` itself when the walk ran to its
// end. Returns 0, without visiting the folders enclosing the point where it
// stopped, when a listing failed to open or to go on (a FindNextFileA
// failure other than ERROR_NO_MORE_FILES), `folder`'s own pattern is past
// the limit, or the visitor returned 0.
int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context,
                      const PathRules& rules);

// The same under the rules of this platform (PlatformPathRules).
int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context);

// 1 when `name` is exactly "." or "..", else 0.
int IsDotEntry(const char* name);

#endif  // BINIT_WALK_WALK_H
