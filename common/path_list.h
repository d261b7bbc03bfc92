// Paths as the tool passes them around: NUL-terminated byte strings in the
// process's ANSI code page, and the ordered list of them that one run
// collects and hands to the recycle request.
#ifndef BINIT_COMMON_PATH_LIST_H
#define BINIT_COMMON_PATH_LIST_H

#include <string>
#include <vector>

// Entries in the order they were collected; nothing sorted or merged.
typedef std::vector<std::string> PathList;

#endif  // BINIT_COMMON_PATH_LIST_H
