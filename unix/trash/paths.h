// Path text of the POSIX layer: joining, splitting and comparing absolute
// paths by their bytes alone, and the one join with the current folder.
// Nothing here looks at the file system but getcwd.
#ifndef BINIT_UNIX_TRASH_PATHS_H
#define BINIT_UNIX_TRASH_PATHS_H

#include <string>

// `folder` and `name` with one '/' between them, also when `folder` is "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of `path`: "/" for "/a", "." for "a".
std::string ParentPath(const std::string& path);

// The last component of `path`: "b" for "/a/b".
std::string LastComponent(const std::string& path);

// 1 when `path` is `folder` or lies inside it, by the text alone.
int IsWithinFolder(const std::string& path, const std::string& folder);

// 1 when the `length` bytes at `path` lie strictly inside `folder`, by the
// text alone; for lists too long to copy each path into a string.
int IsBelowFolder(const char* path, size_t length, const std::string& folder);

// The current folder, a '/' and `path`. Returns 0 with errno set when the
// current folder is unknown or longer than PATH_MAX.
int JoinCurrentFolder(const std::string& path, std::string* joined);

// `path` made absolute against the current folder, without other change.
// Returns 0 with errno set when the current folder is unknown.
int AbsolutePath(const std::string& path, std::string* absolute);

// The deepest folder that holds every item of the double-NUL list `from`,
// relative items counting from the current folder; "/" for an empty list.
std::string CommonFolder(const char* from);

#endif  // BINIT_UNIX_TRASH_PATHS_H
