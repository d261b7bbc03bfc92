// Which trash takes the entries of a folder: the home trash when a rename
// can reach it, else the trash at the top of the volume the folder lies
// on; and the path an entry is recorded under there.
#ifndef BINIT_UNIX_TRASH_TRASH_CHOICE_H
#define BINIT_UNIX_TRASH_TRASH_CHOICE_H

#include <sys/types.h>

#include <string>

#include "unix/trash/request.h"

// The top folder of the device that `folder`, open at the chain's end, is
// on, within its mount: where its volume's trash lives. Found by climbing
// through ".." while the mount and the device stay the same, once for each
// mount and device. Empty when it cannot be told.
std::string TopdirOf(State* state, Folder* folder, dev_t device);

// Records the trash folders of the volume whose top folder is `topdir`, so
// that the plan keeps them.
void RecordVolumeTrashes(State* state, const std::string& topdir);

// The trash for the entries of `folder`, open at the chain's end, found
// once for the folder. Returns null with the reason when there is none.
TrashDir* TrashOf(State* state, Folder* folder, std::string* why);

// The path that `trash` records for the entry `shown` (its full path):
// itself in the home trash, its path from the volume's top in a volume's.
// Returns 0 when it does not lie below that top, or when its full path is
// not known for the home trash.
int OriginalPath(const TrashDir& trash, const std::string& shown,
                 std::string* original);

#endif  // BINIT_UNIX_TRASH_TRASH_CHOICE_H
