// Depth-first walk of a folder tree, each folder reported after its contents.
#ifndef BINIT_WALK_WALK_H
#define BINIT_WALK_WALK_H

#include "common/win32.h"

// Called once for every entry. `path` and `record` are valid only during the
// call; `context` is the walk's, unchanged at every depth. Returns nonzero to
// go on, 0 to stop the walk.
typedef int (*EntryVisitor)(const char* path, const WIN32_FIND_DATAA* record,
                            void* context);

// Reports every entry below `folder` to `visitor` in listing order, each
// folder after everything inside it, and last `folder` itself. A folder
// entry that is a link (FILE_ATTRIBUTE_REPARSE_POINT) is reported as an
// entry and never entered.
//
// Returns the visitor's result for `folder` itself when the walk ran to its
// end. Returns 0, without visiting the folders enclosing the point where it
// stopped, when a listing failed to open, a path would not fit in MAX_PATH
// bytes, a listed name is not the entry's own (it holds one of
// InvalidNameCharacters, or a file is listed as "." or ".."), or the
// visitor returned 0.
int WalkDirectoryTree(const char* folder, EntryVisitor visitor, void* context);

// 1 when `name` is exactly "." or "..", else 0.
int IsDotEntry(const char* name);

#endif  // BINIT_WALK_WALK_H
