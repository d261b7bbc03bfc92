// Starting the dialog programs (zenity, kdialog, notify-send) and telling
// an answer from a dialog that could not be shown.
#ifndef BINIT_UNIX_ASK_DIALOG_PROGRAM_H
#define BINIT_UNIX_ASK_DIALOG_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

// How a dialog program ended.
struct ProgramRun {
    int started = 0;     // it was found and started
    int exited = 0;      // it exited (not killed by a signal)
    int status = 0;      // its exit status, when it exited
    int signal = 0;      // the signal that ended it, when it did not exit
    std::string output;  // what it wrote on standard output
    std::string errors;  // what it wrote on standard error
};

// Runs `arguments` (the program first, found on PATH), no shell between,
// its standard input on /dev/null, and waits for it. Returns 0 when it
// could not be started (not found, no memory, no pipe); `run` then has
// `started` 0.
int RunProgram(const std::vector<std::string>& arguments, ProgramRun* run);

// 1 when `run` tells that its dialog never showed: not started, killed
// by a signal (Qt aborts without a display), an exit status that is none
// of `answers`, or the toolkit's words for a display it could not open.
// An answer and a window closed by the user are not failures.
int DialogFailed(const ProgramRun& run, const std::vector<int>& answers);

// Why the dialog of `program` did not show, for a message: the first line
// it wrote on standard error, or its exit status or signal.
std::string WhyDialogFailed(const std::string& program, const ProgramRun& run);

// Starts `arguments` with a pipe on its standard input, its standard
// output and error on /dev/null. Returns the process id with the pipe's
// writing end in `*input`, or -1 when it cannot be started.
pid_t StartFedProgram(const std::vector<std::string>& arguments, int* input);

// 1 when `program` is an executable file in a folder of PATH.
int IsOnPath(const std::string& program);

// `text` for kdialog, which reads text as rich text when it looks like
// markup and takes a backslash as the start of an escape of its own:
// always rich text, marked as such, every special character an entity,
// every backslash doubled and each line break a <br>, so that it shows
// exactly as given.
std::string KdialogText(const std::string& text);

// `text` as rich text for a kdialog label set over D-Bus, where no
// backslash escapes are read: as KdialogText, backslashes kept single.
std::string KdialogRichText(const std::string& text);

// 1 when kdialog's progress bar can be driven: gdbus or qdbus is on PATH.
int CanDriveKdialogProgress();

#endif  // BINIT_UNIX_ASK_DIALOG_PROGRAM_H
