// `binit --undo FOLDER`: the question, the plan of -n, the dialogs and
// the exit status of putting back a folder's last emptying.
#ifndef BINIT_UNIX_UNDO_COMMAND_H
#define BINIT_UNIX_UNDO_COMMAND_H

#include <string>

#include "unix/options.h"

// Puts back the last emptying of `folder` as `options` say, after asking.
// Returns the exit status: 0 when every entry went back, 1 when something
// stayed in the trash, nothing came from `folder` (0 with -f), the answer
// was no or no one could be asked; with `stoppedBy` set when a signal
// stopped it.
int UndoOne(const std::string& folder, const RunOptions& options,
            int* stoppedBy);

#endif  // BINIT_UNIX_UNDO_COMMAND_H
