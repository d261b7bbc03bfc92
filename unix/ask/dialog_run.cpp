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

void DialogRun::WarnStayed(size_t stayed) {
    if (!dialogs_) return;
    const std::string stays =
        Counted("%s entry stayed", "%s entries stayed", stayed);
    std::string text = Format(_("Not everything in '%s' went to the "
                                "Trash: %s."),
                              ShownName(shown_).c_str(), stays.c_str());
    const std::string why = StayedText(CurrentRunReport());
    if (!why.empty()) text += "\n\n" + why;
    WarnInDialog(dialogAsked_, text);
}
