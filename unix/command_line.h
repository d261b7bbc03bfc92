// The Linux program's command line: options in the manner of coreutils,
// and the folders to empty, each in turn.
#ifndef BINIT_UNIX_COMMAND_LINE_H
#define BINIT_UNIX_COMMAND_LINE_H

#include <string>
#include <vector>

#include "unix/options.h"

struct CommandLine {
    RunOptions options;
    std::vector<std::string> folders;
    int help = 0;       // -h or --help: the usage on standard output
    int version = 0;    // --version
    int undo = 0;       // --undo: put back each folder's last emptying
    std::string error;  // what was wrong with the command line, if anything
};

// Reads `argv` as binit's options and folders: options may stand anywhere
// before `--`, short ones may be bundled (-yn). Returns 0, with `error`
// set, for an unknown option, an option given an argument, or no folder
// where one is needed; `options.dialog` is then still set when --dialog
// was given, so that the error can be shown where the user looks.
int ParseCommandLine(int argc, char** argv, CommandLine* line);

// The full usage, for --help.
std::string UsageText();

// What a usage error prints after its message: the synopsis and a pointer
// to --help.
std::string ShortUsageText();

#endif  // BINIT_UNIX_COMMAND_LINE_H
