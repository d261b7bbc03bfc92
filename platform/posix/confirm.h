// Asking the user before a request, and showing its progress, as the
// shell's dialogs do on Windows.
#ifndef BINIT_PLATFORM_POSIX_CONFIRM_H
#define BINIT_PLATFORM_POSIX_CONFIRM_H

#include <stddef.h>
#include <time.h>

#include <string>

// Asks once whether `count` entries (the first of them `first`) may go to
// the Trash: on standard error with an answer read from standard input, or
// with zenity or kdialog when standard input is /dev/null or closed and a
// graphical session is there. Returns 1 for yes; 0 for no, and when there is
// no one to ask.
int ConfirmTrashing(size_t count, const std::string& first);

// A progress line on a terminal's standard error, drawn once a request has
// run for a second and cleared when it ends.
struct Progress {
    int enabled = 0;
    int drawn = 0;
    size_t total = 0;
    struct timespec start = {};
    struct timespec lastDrawn = {};
};

void BeginProgress(Progress* progress, size_t total);
void ShowProgress(Progress* progress, size_t done);
// Takes the line off the screen, for a message or for the end.
void ClearProgress(Progress* progress);

// Writes "binit: cannot move 'ITEM' to the Trash: REASON" to standard
// error, control characters in ITEM shown as '?'.
void ReportRefusal(Progress* progress, const std::string& item,
                   const std::string& reason);

#endif  // BINIT_PLATFORM_POSIX_CONFIRM_H
