// The flow of `binit --undo FOLDER`: the folder's last emptying planned,
// shown with -n or asked about, then put back, with what stayed said on
// standard error and, with --dialog, in a warning.
#include "unix/undo_command.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "unix/ask/confirm.h"
#include "unix/ask/key_state.h"
#include "unix/missing_folder.h"
#include "unix/say/i18n.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/undo.h"

namespace {

const int kSuccess = 0;
const int kFailure = 1;

// The most lines of what stayed that a warning dialog lists.
const size_t kLinesShown = 5;

// The warning after an undo that left entries in the trash: the first of
// what was said about them, then how many more.
void WarnStayed(const Undo& undo, int dialogAsked) {
    const std::vector<std::string>& lines = undo.StayedLines();
    std::string text = Format(
        ngettext(
            "%s entry stays in the Trash:", "%s entries stay in the Trash:",
            static_cast<unsigned long>(lines.size())),
        GroupedCount(lines.size()).c_str());
    for (size_t at = 0; at < lines.size() && at < kLinesShown; ++at) {
        text += "\n" + lines[at];
    }
    if (lines.size() > kLinesShown) {
        text += "\n" + Format(_("and %s more"),
                              GroupedCount(lines.size() - kLinesShown).c_str());
    }
    WarnInDialog(dialogAsked, text);
}

}  // namespace

int UndoOne(const std::string& folder, const RunOptions& options,
            int* stoppedBy) {
    struct stat about;
    if (options.force && stat(folder.c_str(), &about) != 0 &&
        IsMissingFolder(folder, errno)) {
        return kSuccess;
    }
    UndoOptions settings;
    settings.dryRun = options.dryRun;
    settings.verbose = options.verbose;
    Undo undo(folder, settings);
    if (!undo.Plan()) {
        WarnInDialog(
            options.dialog,
            Format(_("Cannot undo the emptying of '%s': %s."),
                   ShownName(undo.ShownFolder()).c_str(), undo.Why().c_str()));
        return kFailure;
    }
    const UndoCounts& planned = undo.Counts();
    if (planned.folders + planned.files == 0) {
        // As grep finds nothing: said, and a status of 1 that a script can
        // tell, unless -f forgives it as it forgives a missing folder; what
        // could not be read, said already, it does not forgive.
        const std::string text =
            Format(_("nothing to undo: no entry of the Trash came from '%s'"),
                   ShownName(undo.ShownFolder()).c_str());
        if (options.force) return undo.PlanFailed() ? kFailure : kSuccess;
        Say("binit: " + text + "\n");
        WarnInDialog(options.dialog, text + ".");
        return kFailure;
    }
    if (options.dryRun) return undo.PrintPlan() ? kSuccess : kFailure;
    if (!options.assumeYes && !ShiftSkipsQuestion(options.dialog) &&
        !ConfirmPuttingBack(undo.ShownFolder(), undo.When(), planned.folders,
                            planned.files, options.dialog)) {
        return kFailure;
    }
    const int ok = undo.Run();
    *stoppedBy = undo.Counts().stoppedBy;
    if (!undo.StayedLines().empty())
        WarnStayed(undo, options.dialog);
    else if (!ok) {
        WarnInDialog(options.dialog,
                     Format(_("Not everything of the emptying of '%s' could "
                              "be put back: binit said why on standard "
                              "error."),
                            ShownName(undo.ShownFolder()).c_str()));
    }
    return ok ? kSuccess : kFailure;
}
