// Asking the user before a request, as the shell's dialog does on Windows.
#ifndef BINIT_PLATFORM_POSIX_CONFIRM_H
#define BINIT_PLATFORM_POSIX_CONFIRM_H

#include <stddef.h>

#include <string>

// Asks once whether everything in `folder`, `count` entries at every depth,
// may go to the Trash: on standard error with an answer read from standard
// input, or with zenity or kdialog when standard input is /dev/null or
// closed and a graphical session is there. Returns 1 for yes; 0 for no, and
// when there is no one to ask.
int ConfirmTrashing(const std::string& folder, size_t count);

// `count` with a comma between each group of three digits: "12,345".
std::string GroupedCount(size_t count);

#endif  // BINIT_PLATFORM_POSIX_CONFIRM_H
