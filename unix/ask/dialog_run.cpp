// The dialogs of a run: the progress dialog wired to the trash request's
// stop, and the warning made of what the run's report kept.
#include "unix/ask/dialog_run.h"

#include <signal.h>

#include "unix/ask/confirm.h"
#include "unix/ask/progress_dialog.h"
#include "unix/say/i18n.h"
#include "unix/say/report.h"
#include "unix/say/shown_text.h"
#include "unix/trash/trash.h"

DialogRun::DialogRun(int dialogAsked, const std::string& folder)
    : dialogs_(AsksWithDialog(dialogAsked)), dialogAsked_(dialogAsked) {
    if (dialogs_) {
        shown_ = folder;
        // Closing the dialog is the user's Ctrl-C.
        progress_.reset(
            new ProgressDialog(shown_, [] { RequestStop(SIGINT); }));
    }
    ProgressDialog* dialog = progress_.get();
    BeginRunReport(dialog ? ProgressShown([dialog](double seconds, size_t went,
                                                   size_t total) {
        dialog->Show(seconds, went, total);
    })
                          : ProgressShown());
}

DialogRun::~DialogRun() {
    EndRequest();
}

void DialogRun::EndRequest() {
    if (progress_) progress_->Close();
    // The request is over: nothing may feed the dialog any more.
    CurrentRunReport().progressShown = nullptr;
}

namespace {

// The file-manager action that undoes an emptying, as the Dolphin, Thunar
// and Nautilus actions are named.
const char kUndoAction[] = N_("Undo the Last Emptying");

// How to undo the last emptying of `folder`: the file manager's action,
// and the command to run, quoted for a shell.
std::string UndoText(const std::string& folder) {
    const std::string command = "binit --undo " + ShellQuoted(folder);
    // TRANSLATORS: the first %s is the file manager's action, as its menu
    // names it; the second the command, as in "binit --undo '/home/u/x'".
    return Format(_("To put back what went, choose '%s' on the folder in the "
                    "file manager, or run %s in a terminal."),
                  _(kUndoAction), command.c_str());
}

// The paragraphs on each trash of the run that the file managers do not
// show or that goes with its mount, for a dialog naming `folder`; empty
// when there is none.
std::string NotShownText(const RunReport& report, const std::string& folder) {
    std::string text;
    for (const RunReport::TrashNotShown& trash : report.notShown) {
        if (!text.empty()) text += "\n\n";
        const std::string shownTrash = ShownName(trash.trash);
        // TRANSLATORS: the count, the trash folder, the file system type
        // (as tmpfs) and the mount point.
        text += Format(ngettext("%s entry went to the trash '%s' of the %s "
                                "mount '%s'.",
                                "%s entries went to the trash '%s' of the %s "
                                "mount '%s'.",
                                static_cast<unsigned long>(trash.went)),
                       GroupedCount(trash.went).c_str(), shownTrash.c_str(),
                       ShownName(trash.type).c_str(),
                       ShownName(trash.mount).c_str());
        if (trash.hidden) {
            text += " ";
            text +=
                _("File managers and 'gio trash --list' do not show this "
                  "trash.");
        }
        if (trash.cleared) {
            text += " ";
            text += Format(_("It is cleared with the mount: what it holds is "
                             "lost when '%s' is unmounted or the machine "
                             "restarts."),
                           ShownName(trash.mount).c_str());
        }
        if (trash.hidden) {
            text += "\n\n";
            text += Format(_("To restore from it, run trash-restore '%s' (from "
                             "trash-cli) in a terminal, or move the entries "
                             "back from '%s'."),
                           ShownName(folder).c_str(),
                           ShownName(trash.trash + "/files").c_str());
        } else if (trash.cleared) {
            text += "\n\n";
            text += _("Restore what is to be kept from the Trash before then.");
        }
    }
    return text;
}

}  // namespace

void DialogRun::Finish(int ok, const EmptyCounts& counts) {
    if (!dialogs_) return;
    // SIGTERM and SIGHUP end binit with the session or by a program's
    // choice: a dialog then would hold up a logout.
    if (counts.stoppedBy && counts.stoppedBy != SIGINT) return;
    const RunReport& report = CurrentRunReport();
    const std::string folder = ShownName(shown_);
    std::string text;
    if (counts.stoppedBy) {
        const size_t planned = counts.folders + counts.files;
        const size_t gone = counts.went + counts.vanished;
        const size_t left = planned > gone ? planned - gone : 0;
        const std::string went =
            Counted("%s entry went to the Trash",
                    "%s entries went to the Trash", counts.went);
        const std::string still =
            Counted("%s entry is still in the folder",
                    "%s entries are still in the folder", left);
        // TRANSLATORS: the folder, the entries that went, as in "12 entries
        // went to the Trash", and those still in it.
        text = Format(_("The move of everything in '%s' to the Trash was "
                        "stopped: %s, %s."),
                      folder.c_str(), went.c_str(), still.c_str());
        if (counts.went > 0 && !tellsUndo_) {
            text += "\n\n";
            text +=
                _("What went is in the Trash: restore it from there to "
                  "undo the move.");
        }
    } else if (!ok && !report.cannotEmpty.empty()) {
        // The folder changed after the question: nothing was taken.
        text = Format(_("Cannot empty '%s': %s."), folder.c_str(),
                      report.cannotEmpty.c_str());
    } else if (!ok) {
        const std::string stays =
            Counted("%s entry stayed", "%s entries stayed", counts.stayed);
        text = counts.went == 0
                   ? Format(_("Nothing in '%s' went to the Trash: %s."),
                            folder.c_str(), stays.c_str())
                   : Format(_("Not everything in '%s' went to the "
                              "Trash: %s."),
                            folder.c_str(), stays.c_str());
        const std::string why = StayedText(report);
        if (!why.empty()) text += "\n\n" + why;
    }
    const std::string notShown = NotShownText(report, shown_);
    if (!notShown.empty()) text += (text.empty() ? "" : "\n\n") + notShown;
    if (tellsUndo_ && counts.went > 0) {
        if (text.empty()) {
            // Nothing to warn of: a note that goes by itself.
            const std::string went =
                // TRANSLATORS: the count and the folder.
                Format(ngettext("%s entry of '%s' went to the Trash.",
                                "%s entries of '%s' went to the Trash.",
                                static_cast<unsigned long>(counts.went)),
                       GroupedCount(counts.went).c_str(), folder.c_str());
            NoteInDialog(dialogAsked_, went + "\n\n" + UndoText(shown_));
            return;
        }
        text += "\n\n" + UndoText(shown_);
    }
    if (!text.empty()) WarnInDialog(dialogAsked_, text);
}
