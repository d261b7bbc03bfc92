// The options the command line sets for every folder's run.
#ifndef BINIT_UNIX_OPTIONS_H
#define BINIT_UNIX_OPTIONS_H

struct RunOptions {
    int assumeYes = 0;  // move without asking
    int dryRun = 0;     // show what would go to the trash, move nothing
    int force = 0;      // a FOLDER that does not exist is no error
    int verbose = 0;    // name on standard output each entry that went
    int dialog = 0;     // --dialog: ask and warn with a dialog program, as a
                        // file manager's action needs, and honour Shift
};

#endif  // BINIT_UNIX_OPTIONS_H
