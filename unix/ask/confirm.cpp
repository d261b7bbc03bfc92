// The confirmation question, on the terminal or with a dialog program, and
// the warnings a dialog shows. Nothing here touches the trash.
#include "unix/ask/confirm.h"

#include <errno.h>
#include <langinfo.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "unix/ask/dialog_program.h"
#include "unix/say/i18n.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"

// Long enough to read a note of a few lines and copy a command from it.
const int kNoteSeconds = 20;

namespace {

// The labels of the question's buttons: the action, and the safe choice
// that is the default.
const char kMoveLabel[] = N_("Move to Trash");
const char kKeepLabel[] = N_("Keep");
const char kPutBackLabel[] = N_("Put Back");

// 1 when standard input can answer: open, and not /dev/null. A pipe can:
// `echo y | binit DIR` is an answer.
int StandardInputCanAnswer() {
    struct stat input, null;
    if (fstat(0, &input) != 0) return 0;
    return !(S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 &&
             input.st_rdev == null.st_rdev);
}

int HasGraphicalSession() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Reads one line from standard input. Returns 1 when it says yes in the
// user's language, or starts with y.
int ReadYes() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        line += c;
    }
    return IsYes(line);
}

// 1 when the session is KDE's, where kdialog fits better than zenity:
// XDG_CURRENT_DESKTOP names KDE, or Plasma set KDE_FULL_SESSION.
int PrefersKdialog() {
    const char* desktop = getenv("XDG_CURRENT_DESKTOP");
    const char* full = getenv("KDE_FULL_SESSION");
    return (desktop && strstr(desktop, "KDE")) ||
           (full && strcmp(full, "true") == 0);
}

// The program whose dialog showed first in this process: every later
// dialog of the run comes from it, so that one action never mixes two
// toolkits. Empty until a dialog showed.
std::string runProgram;

// 1 once the question told that no progress can be shown.
int toldNoProgress = 0;

// One dialog program's form of a dialog: its arguments, and the exit
// statuses that are answers (a closed window included).
struct DialogForm {
    std::vector<std::string> arguments;
    std::vector<int> answers;
};

// The question in zenity's form: 0 moves; 1 (Keep, Escape, a closed
// window) and 5 (a time-out) keep.
DialogForm ZenityQuestion(const std::string& question,
                          const char* action = kMoveLabel) {
    return {
        {"zenity", "--question", "--default-cancel", "--no-markup",
         "--title=binit", std::string("--ok-label=") + _(action),
         std::string("--cancel-label=") + _(kKeepLabel), "--text=" + question},
        {0, 1, 5}};
}

// The question in kdialog's form. kdialog's question boxes all make the
// button of the action the default, and it exits 1 for No and for its
// own errors alike. So the question is one list of the two choices, Keep
// selected: Enter keeps, a double click on the other moves, and only the
// tag "move" printed by a dialog that exited 0 moves anything. Returns,
// as zenity does, 0 for move.
DialogForm KdialogQuestion(const std::string& question,
                           const char* action = kMoveLabel) {
    return {{"kdialog", "--title", "binit", "--default", "keep", "--menu",
             KdialogText(question), "keep", _(kKeepLabel), "move", _(action)},
            {0, 1}};
}

// 0 when the answer `run` of `form` moves: zenity's exit status 0, or
// kdialog's "move" chosen; 1 when it keeps.
int MovesFor(const DialogForm& form, const ProgramRun& run) {
    if (form.arguments[0] == "kdialog") {
        return run.status == 0 && run.output == "move\n" ? 0 : 1;
    }
    return run.status == 0 ? 0 : 1;
}

DialogForm ZenityWarning(const std::string& text) {
    return {{"zenity", "--warning", "--no-markup", "--title=binit",
             "--text=" + text},
            {0, 1, 5}};
}

// kdialog's message box exits 0 for OK and 2 when Escape dismisses it:
// both are a warning read.
DialogForm KdialogWarning(const std::string& text) {
    return {{"kdialog", "--title", "binit", "--sorry", KdialogText(text)},
            {0, 1, 2}};
}

// A note in zenity's form: an information dialog that zenity closes
// itself after kNoteSeconds (exit status 5); OK and a closed window are 0
// and 1.
DialogForm ZenityNote(const std::string& text) {
    return {{"zenity", "--info", "--no-markup", "--title=binit",
             "--timeout=" + std::to_string(kNoteSeconds), "--text=" + text},
            {0, 1, 5}};
}

// kdialog's passive popup: a desktop notification where a notification
// service runs, else a popup of its own, gone after kNoteSeconds. Either
// way kdialog exits 0; it waits no longer than the popup is up.
DialogForm KdialogNote(const std::string& text) {
    return {{"kdialog", "--title", "binit", "--passivepopup", KdialogText(text),
             std::to_string(kNoteSeconds)},
            {0}};
}

// Shows the first of `forms` that can be shown, KDE's own program first
// in a KDE session, and says on standard error of each found that failed
// to show why. Returns 1 with the form in `which` and its run in `shown`;
// 0 when none showed, with `anyFound` 1 when one was there but failed.
int ShowFirst(std::vector<DialogForm> forms, DialogForm* which,
              ProgramRun* shown, int* anyFound) {
    const int kdialogFirst =
        runProgram.empty() ? PrefersKdialog() : runProgram == "kdialog";
    if (kdialogFirst && forms.size() == 2) std::swap(forms[0], forms[1]);
    *anyFound = 0;
    for (const DialogForm& form : forms) {
        if (!RunProgram(form.arguments, shown)) continue;
        *anyFound = 1;
        if (!DialogFailed(*shown, form.answers)) {
            *which = form;
            runProgram = form.arguments[0];
            return 1;
        }
        Say(Format(
            // TRANSLATORS: the first %s is the program, zenity or kdialog.
            _("binit: the %s dialog did not show: %s\n"),
            form.arguments[0].c_str(),
            ShownName(WhyDialogFailed(form.arguments[0], *shown)).c_str()));
    }
    return 0;
}

// Shows `text` as a desktop notification. Returns 0 when notify-send is
// not there or failed.
int Notify(const std::string& text) {
    ProgramRun run;
    return RunProgram(
               {"notify-send", "--app-name=binit", "binit", EscapeMarkup(text)},
               &run) &&
           run.exited && run.status == 0;
}

}  // namespace

int AsksWithDialog(int dialogAsked) {
    return dialogAsked && HasGraphicalSession();
}

std::string DialogProgramOfRun() {
    if (!runProgram.empty()) return runProgram;
    const int kdialogFirst = PrefersKdialog();
    for (const char* program : {kdialogFirst ? "kdialog" : "zenity",
                                kdialogFirst ? "zenity" : "kdialog"}) {
        if (IsOnPath(program)) return program;
    }
    return std::string();
}

namespace {

// "3 folders, 9 files", "1 file": what a request counts.
std::string PartsText(size_t folders, size_t files) {
    const std::string someFolders = Counted("%s folder", "%s folders", folders);
    const std::string someFiles = Counted("%s file", "%s files", files);
    return folders && files
               // TRANSLATORS: the folders and the files counted, as in
               // "3 folders, 9 files".
               ? Format(_("%s, %s"), someFolders.c_str(), someFiles.c_str())
               : folders ? someFolders
                 : files ? someFiles
                         : std::string();
}

// Says on standard error why no one could be asked, when no dialog could
// be shown (`anyFound`: one was there but failed) or, with `noTerminal`,
// when standard input cannot answer.
void SayNoOneAsked(int noTerminal, int anyFound) {
    if (noTerminal) {
        // In a graphical session the user may have meant a dialog.
        Say(HasGraphicalSession()
                ? _("binit: nothing moved: no terminal to ask on (-y moves "
                    "without asking, --dialog asks with a dialog)\n")
                : _("binit: nothing moved: no terminal to ask on, and no "
                    "graphical session for a dialog (-y moves without "
                    "asking)\n"));
        return;
    }
    Say(anyFound ? _("binit: nothing moved: no dialog could be shown to ask\n")
                 : _("binit: nothing moved: binit needs zenity or kdialog "
                     "to ask\n"));
    Notify(anyFound ? _("Nothing moved to the Trash: no dialog could be "
                        "shown to ask first.")
                    : _("Nothing moved to the Trash: binit needs zenity "
                        "or kdialog to ask first."));
}

// Asks `question` in the first dialog that can be shown, `kdialogQuestion`
// in kdialog's, the action's button labelled `action`; with `byKdialog`,
// sets it to 1 when kdialog asked. Returns 1 when the answer is the
// action; 0 when it is not, and when no dialog could be shown, which it
// says on standard error and in a notification.
int AskInDialog(const std::string& question, const std::string& kdialogQuestion,
                const char* action, int* byKdialog = nullptr) {
    DialogForm form;
    ProgramRun answer;
    int anyFound = 0;
    if (ShowFirst({ZenityQuestion(question, action),
                   KdialogQuestion(kdialogQuestion, action)},
                  &form, &answer, &anyFound)) {
        if (byKdialog) *byKdialog = form.arguments[0] == "kdialog";
        return MovesFor(form, answer) == 0;
    }
    SayNoOneAsked(0, anyFound);
    return 0;
}

// Asks `question` (a line ending in its [y/N] hint) on standard error and
// reads the answer from standard input. Returns 1 for yes; 0 for no, and
// when standard input cannot answer, which it says.
int AskOnTerminal(const std::string& question) {
    if (!StandardInputCanAnswer()) {
        SayNoOneAsked(1, 0);
        return 0;
    }
    Say(question);
    const int yes = ReadYes();
    // A terminal echoes the answer's newline; a pipe does not, and what
    // follows must not run on from the question.
    if (!isatty(0)) Say("\n");
    return yes;
}

}  // namespace

std::string PlanText(const std::string& folder, size_t folders, size_t files,
                     int othersStay) {
    const size_t entries = folders + files;
    const std::string parts = PartsText(folders, files);
    const std::string shown = ShownName(folder);
    if (othersStay) {
        // Not all the folder holds: no "the", no "only".
        return Format(
            ngettext("%s entry of '%s' (%s)", "%s entries of '%s' (%s)",
                     static_cast<unsigned long>(entries)),
            GroupedCount(entries).c_str(), shown.c_str(), parts.c_str());
    }
    if (entries == 1) {
        return Format(_("the only entry of '%s' (%s)"), shown.c_str(),
                      parts.c_str());
    }
    return Format(
        ngettext("the %s entry of '%s' (%s)", "the %s entries of '%s' (%s)",
                 static_cast<unsigned long>(entries)),
        GroupedCount(entries).c_str(), shown.c_str(), parts.c_str());
}

int ConfirmTrashing(const std::string& folder, size_t folders, size_t files,
                    const std::string& staying, int dialogAsked) {
    const std::string what = PlanText(folder, folders, files, !staying.empty());
    if (AsksWithDialog(dialogAsked)) {
        std::string question = Format(_("Move %s to the Trash?"), what.c_str());
        // What the terminal shows above its question.
        if (!staying.empty()) question += "\n\n" + staying;
        // kdialog's progress bar is driven over D-Bus.
        const int noProgress = !toldNoProgress && !CanDriveKdialogProgress();
        const std::string kdialogQuestion =
            noProgress ? question + "\n\n" +
                             _("No progress will show while the entries "
                               "move, and the move cannot be stopped from a "
                               "dialog: kdialog's progress bar needs gdbus "
                               "or qdbus.")
                       : question;
        int byKdialog = 0;
        const int yes =
            AskInDialog(question, kdialogQuestion, kMoveLabel, &byKdialog);
        if (byKdialog && noProgress) toldNoProgress = 1;
        return yes;
    }
    // The hint names the locale's letters; y answers yes in every one.
    return AskOnTerminal(
        // TRANSLATORS: %s is what moves, as in "the 12 entries of '/tmp/x'
        // (3 folders, 9 files)". The letters in [y/N] should be ones your
        // locale's yes expression (YESEXPR) takes; y always means yes.
        Format(_("binit: move %s to the Trash? [y/N] "), what.c_str()));
}

int ConfirmPuttingBack(const std::string& folder, const std::string& when,
                       size_t folders, size_t files, int dialogAsked) {
    const size_t entries = folders + files;
    const std::string parts = PartsText(folders, files);
    const std::string shown = ShownName(folder);
    const std::string count = GroupedCount(entries);
    if (AsksWithDialog(dialogAsked)) {
        const std::string question =
            entries == 1
                ? Format(_("Put back the only entry emptied from '%s' at %s "
                           "(%s)?"),
                         shown.c_str(), when.c_str(), parts.c_str())
                : Format(ngettext("Put back the %s entry emptied from '%s' "
                                  "at %s (%s)?",
                                  "Put back the %s entries emptied from '%s' "
                                  "at %s (%s)?",
                                  static_cast<unsigned long>(entries)),
                         count.c_str(), shown.c_str(), when.c_str(),
                         parts.c_str());
        return AskInDialog(question, question, kPutBackLabel);
    }
    // TRANSLATORS: the letters in [y/N] should be ones your locale's yes
    // expression (YESEXPR) takes; y always means yes.
    return AskOnTerminal(
        entries == 1
            ? Format(_("binit: put back the only entry emptied from '%s' at "
                       "%s (%s)? [y/N] "),
                     shown.c_str(), when.c_str(), parts.c_str())
            : Format(ngettext("binit: put back the %s entry emptied from '%s' "
                              "at %s (%s)? [y/N] ",
                              "binit: put back the %s entries emptied from "
                              "'%s' at %s (%s)? [y/N] ",
                              static_cast<unsigned long>(entries)),
                     count.c_str(), shown.c_str(), when.c_str(),
                     parts.c_str()));
}

void WarnInDialog(int dialogAsked, const std::string& text) {
    if (!AsksWithDialog(dialogAsked)) return;
    DialogForm form;
    ProgramRun shown;
    int anyFound = 0;
    if (!ShowFirst({ZenityWarning(text), KdialogWarning(text)}, &form, &shown,
                   &anyFound)) {
        Notify(text);
    }
}

void NoteInDialog(int dialogAsked, const std::string& text) {
    if (!AsksWithDialog(dialogAsked)) return;
    DialogForm form;
    ProgramRun shown;
    int anyFound = 0;
    if (!ShowFirst({ZenityNote(text), KdialogNote(text)}, &form, &shown,
                   &anyFound)) {
        Notify(text);
    }
}
