// Asking the user before a request, as the shell's dialog does on Windows,
// and telling a user who started binit from a file manager what went wrong.
#ifndef BINIT_PLATFORM_POSIX_CONFIRM_H
#define BINIT_PLATFORM_POSIX_CONFIRM_H

#include <stddef.h>

#include <string>

// 1 when binit asks with a dialog: standard input is /dev/null or closed,
// so it cannot answer, and a graphical session is there.
int AsksWithDialog();

// "the 12 entries of 'F' (3 folders, 9 files)": what a request on `folder`
// moves, as the question names it.
std::string PlanText(const std::string& folder, size_t folders, size_t files);

// Asks once whether the `folders` and `files` planned in `folder` may go to
// the Trash: on standard error with an answer read from standard input, or
// with zenity or kdialog when AsksWithDialog(). Returns 1 for yes; 0 for
// no, and when there is no one to ask, which it then says on standard
// error (and with notify-send when there is a display but no dialog
// program).
int ConfirmTrashing(const std::string& folder, size_t folders, size_t files);

// Shows `text` in a warning dialog when AsksWithDialog(), or as a desktop
// notification where no dialog program is found; otherwise does nothing,
// since standard error already has it.
void WarnInDialog(const std::string& text);

// `count` with a comma between each group of three digits: "12,345".
std::string GroupedCount(size_t count);

#endif  // BINIT_PLATFORM_POSIX_CONFIRM_H
