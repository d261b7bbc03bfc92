// What the Linux entry point and the layer's request share: the options the
// command line set before the run, and what the run found out, from which
// the entry point makes the exit status.
#ifndef BINIT_PLATFORM_POSIX_RUN_STATE_H
#define BINIT_PLATFORM_POSIX_RUN_STATE_H

#include <stddef.h>

struct RunOptions {
    int assumeYes = 0;  // move without asking
    int dryRun = 0;     // show what would go to the trash, move nothing
    int force = 0;      // a FOLDER that does not exist is no error
    int verbose = 0;    // name on standard output each entry that went
    int dialog = 0;     // --dialog: ask and warn with a dialog program, as a
                        // file manager's action needs, and honour Shift
};

struct RunOutcome {
    int requested = 0;         // SHFileOperationA was called with an entry
    int declined = 0;          // the user said no, or no one could be asked
    size_t went = 0;           // entries now in the trash, those inside folders
                               // that went whole included
    size_t stayed = 0;         // entries of the request still in place
    size_t unlisted = 0;       // folders of the walk whose listing failed
    int stoppedBy = 0;         // the signal that stopped the request, or 0
    size_t mountsInTrash = 0;  // mounts found inside a trash folder the
                               // request used; each counts in `stayed` too
};

extern RunOptions Options;
extern RunOutcome Outcome;

#endif  // BINIT_PLATFORM_POSIX_RUN_STATE_H
