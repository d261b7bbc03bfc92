// The run of a request over its plan: each folder's entries that go whole
// moved (through the pool where there are many), what stays said, and a
// folder split taken one level down, in directory order.
#ifndef BINIT_UNIX_TRASH_FOLDER_RUN_H
#define BINIT_UNIX_TRASH_FOLDER_RUN_H

#include <stddef.h>

#include "unix/trash/request.h"

// Empties `folder`, open at the chain's end, as planned. A stop ends it
// with `stoppedBy` set in the counts.
void RunFolder(State* state, Folder* folder, size_t depth);

// Names each mount that lies below a trash folder this request used: its
// files would go with the next emptying of the trash. Returns how many.
size_t NameMountsInTrashes(State* state);

#endif  // BINIT_UNIX_TRASH_FOLDER_RUN_H
