// Asking the user before a request, as the shell's dialog does on Windows,
// and telling a user who started binit from a file manager what went wrong.
#ifndef BINIT_UNIX_ASK_CONFIRM_H
#define BINIT_UNIX_ASK_CONFIRM_H

#include <stddef.h>

#include <string>

// 1 when binit asks with a dialog: `dialogAsked` (--dialog, as the file
// managers' actions pass it) and a graphical session is there. Standard
// input never decides it: `binit DIR </dev/null` from a script asks no
// one.
int AsksWithDialog(int dialogAsked);

// "the 12 entries of 'F' (3 folders, 9 files)": what a request on `folder`
// moves, as the question names it; "12 entries of 'F' (...)" when
// `othersStay`, as the folder holds more than goes.
std::string PlanText(const std::string& folder, size_t folders, size_t files,
                     int othersStay);

// The dialog program of this run: the one whose dialog showed first, else
// the one the session prefers that is on PATH, zenity or kdialog; empty
// when neither is there.
std::string DialogProgramOfRun();

// Asks once whether the `folders` and `files` planned in `folder` may go to
// the Trash: with zenity or kdialog when AsksWithDialog(), the lines of
// `staying` (what is known to stay, as on the terminal above the question)
// under the question, else on standard error with an answer read from
// standard input. Returns 1 for yes; 0 for
// no, and when there is no one to ask or no dialog could be shown, which
// it then says on standard error (and with notify-send in a graphical
// session).
int ConfirmTrashing(const std::string& folder, size_t folders, size_t files,
                    const std::string& staying, int dialogAsked);

// Asks once, as ConfirmTrashing does, whether the `folders` and `files`
// that the emptying of `folder` at `when` moved to the Trash may be put
// back. Returns 1 for yes; 0 for no, and when no one could be asked.
int ConfirmPuttingBack(const std::string& folder, const std::string& when,
                       size_t folders, size_t files, int dialogAsked);

// Shows `text` in a warning dialog when AsksWithDialog(), or as a desktop
// notification where no dialog can be shown; otherwise does nothing,
// since standard error already has it.
void WarnInDialog(int dialogAsked, const std::string& text);

// How long a note stays up before it closes by itself, in seconds.
extern const int kNoteSeconds;

// Shows `text` in a note that asks nothing and closes by itself after
// kNoteSeconds, when AsksWithDialog(): zenity --info with its --timeout,
// or kdialog's passive popup; as a desktop notification where neither
// can be shown. Otherwise does nothing, since standard error has it.
void NoteInDialog(int dialogAsked, const std::string& text);

#endif  // BINIT_UNIX_ASK_CONFIRM_H
