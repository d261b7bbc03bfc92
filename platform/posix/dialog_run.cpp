// The dialogs of a run: the progress dialog wired to the trash request's
// stop, and the warning made of what the run's report kept.
#include "platform/posix/dialog_run.h"

#include <signal.h>

#include "platform/posix/confirm.h"
#include "platform/posix/progress_dialog.h"
#include "platform/posix/report.h"
#include "platform/posix/trash/trash.h"

namespace {

std::string Counted(size_t count, const char* one, const char* many) {
    return GroupedCount(count) + " " + (count == 1 ? one : many);
}

}  // namespace

DialogRun::DialogRun(int dialogAsked, const std::string& folder)
    : dialogs_(AsksWithDialog(dialogAsked)), dialogAsked_(dialogAsked) {
    if (dialogs_) {
        shown_ = folder;
        // Closing the dialog is the user's Ctrl-C.
        progress_.reset(
            new ProgressDialog(shown_, [] { RequestStop(SIGINT); }));
    }
    BeginRunReport(progress_.get());
}

DialogRun::~DialogRun() {
    EndRequest();
}

void DialogRun::EndRequest() {
    if (progress_) progress_->Close();
    // The request is over: nothing may feed the dialog any more.
    CurrentRunReport().dialog = nullptr;
}

void DialogRun::WarnStayed(size_t stayed, size_t unlisted) {
    if (!dialogs_) return;
    std::string text = "Not everything in '" + ShownName(shown_) +
                       "' went to the Trash: " +
                       Counted(stayed, "entry stayed", "entries stayed");
    if (unlisted > 0) {
        text += ", and " + Counted(unlisted, "folder", "folders") +
                " could not be read";
    }
    text += ".";
    const std::string why = StayedText(CurrentRunReport());
    if (!why.empty()) text += "\n\n" + why;
    WarnInDialog(dialogAsked_, text);
}
