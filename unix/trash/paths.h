// Absolute paths as text: joined, split and compared by their bytes alone,
// as the trash records them and the mount table names them.
#ifndef BINIT_UNIX_TRASH_PATHS_H
#define BINIT_UNIX_TRASH_PATHS_H

#include <string>

// `folder` and `name` with one '/' between them, also when `folder` is "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of `path`: "/" for "/a", "." for "a".
std::string ParentPath(const std::string& path);

// 1 when `path` is `folder` or lies inside it, by the text alone.
int IsWithinFolder(const std::string& path, const std::string& folder);

#endif  // BINIT_UNIX_TRASH_PATHS_H
