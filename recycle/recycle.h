// The one shell request that sends a list of paths to the Recycle Bin.
#ifndef BINIT_RECYCLE_RECYCLE_H
#define BINIT_RECYCLE_RECYCLE_H

#include <vector>

#include "common/path_list.h"

// Packs `list` into the shell's list format: each path in list order
// followed by a NUL, and one more NUL after the last.
std::vector<char> BuildPathMultiString(const PathList& list);

// Asks the shell, once, to move every entry of `list` to the Recycle Bin,
// with undo allowed. Shift held at the moment of the request skips the
// confirmation. The outcome is the shell's to show; nothing is returned.
void RecycleEntries(const PathList& list);

#endif  // BINIT_RECYCLE_RECYCLE_H
