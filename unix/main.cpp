// The Linux program: the command line, then each folder emptied in turn by
// a run of its own, and the exit status from what each run did.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "unix/ask/confirm.h"
#include "unix/ask/dialog_run.h"
#include "unix/ask/key_state.h"
#include "unix/command_line.h"
#include "unix/missing_folder.h"
#include "unix/say/i18n.h"
#include "unix/say/report.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/trash.h"
#include "unix/undo_command.h"

#ifndef BINIT_VERSION
#error "BINIT_VERSION names the project's version"
#endif

namespace {

const int kSuccess = 0;
const int kFailure = 1;
const int kUsageError = 2;

// Puts /dev/null where standard input, output or error is closed, as
// closed and /dev/null mean the same to binit: else the first folder or
// file the run opens would take that number and pass for it. Returns 0
// when /dev/null cannot be opened.
int FillClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) return 0;
    }
    return 1;
}

// 1 when `folder` is a URI of a location that is no local folder
// ("sftp://host/x", "trash:///"), as a file manager may pass: a scheme
// and "://", with nothing by that name here.
int IsOtherLocation(const std::string& folder) {
    const size_t colon = folder.find("://");
    if (colon == std::string::npos || colon == 0 ||
        !isalpha(static_cast<unsigned char>(folder[0]))) {
        return 0;
    }
    for (size_t at = 0; at < colon; ++at) {
        const unsigned char c = static_cast<unsigned char>(folder[at]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    struct stat about;
    return lstat(folder.c_str(), &about) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

// The dialog of a folder that cannot be emptied, with the reason said on
// standard error.
void WarnCannotEmpty(const std::string& folder, int dialogAsked) {
    const std::string& why = CurrentRunReport().cannotEmpty;
    WarnInDialog(
        dialogAsked,
        why.empty() ? Format(_("Cannot empty '%s'."), ShownName(folder).c_str())
                    : Format(_("Cannot empty '%s': %s."),
                             ShownName(folder).c_str(), why.c_str()));
}

// Empties `folder` as `options` say. Returns the exit status of its run,
// with `stoppedBy` set when a signal stopped it.
int EmptyOne(const std::string& folder, const RunOptions& options,
             int* stoppedBy) {
    EmptyOptions settings;
    settings.dryRun = options.dryRun;
    settings.verbose = options.verbose;
    // As with rm -f, a folder that is not there is nothing to empty.
    struct stat about;
    if (options.force && stat(folder.c_str(), &about) != 0 &&
        IsMissingFolder(folder, errno)) {
        return kSuccess;
    }
    // The report keeps the reason a folder cannot be emptied for its
    // dialog.
    BeginRunReport(ProgressShown());
    if (IsOtherLocation(folder)) {
        ReportCannotEmpty(folder, _("it is not a local folder"));
        WarnCannotEmpty(folder, options.dialog);
        return kFailure;
    }
    Emptying run(folder, settings);
    if (!run.Plan()) {
        WarnCannotEmpty(folder, options.dialog);
        return kFailure;
    }
    // The dialogs' report keeps what is said from here on, the plan's
    // stays included, for the warning.
    DialogRun dialogs(options.dialog, run.ShownFolder());
    dialogs.TellHowToUndo();
    const EmptyCounts& planned = run.Counts();
    if (options.dryRun) {
        // A failed write to standard output is said at the end.
        run.PrintPlan();
        return run.Run() ? kSuccess : kFailure;
    }
    run.ReportKnownStays();
    const size_t moving = planned.folders + planned.files;
    if (moving > 0 && !options.assumeYes &&
        !ShiftSkipsQuestion(options.dialog) &&
        !ConfirmTrashing(run.ShownFolder(), planned.folders, planned.files,
                         StayedText(CurrentRunReport()), options.dialog)) {
        return kFailure;
    }
    const int ok = run.Run();
    *stoppedBy = run.Counts().stoppedBy;
    dialogs.EndRequest();
    dialogs.Finish(ok, run.Counts());
    return ok ? kSuccess : kFailure;
}

}  // namespace

int main(int argc, char** argv) {
    if (!FillClosedStandardStreams()) return kFailure;
    StartLocale();
    CommandLine line;
    if (!ParseCommandLine(argc, argv, &line)) {
        Say("binit: " + line.error + "\n" + ShortUsageText());
        WarnInDialog(
            line.options.dialog,
            Format(_("binit could not start: %s."), line.error.c_str()));
        return kUsageError;
    }
    if (line.help) {
        SayOut(UsageText());
        return EndStandardOutput(kSuccess);
    }
    if (line.version) {
        SayOut("binit " BINIT_VERSION "\n");
        return EndStandardOutput(kSuccess);
    }
    int status = kSuccess;
    for (const std::string& folder : line.folders) {
        int stoppedBy = 0;
        if ((line.undo
                 ? UndoOne(folder, line.options, &stoppedBy)
                 : EmptyOne(folder, line.options, &stoppedBy)) != kSuccess) {
            status = kFailure;
        }
        if (stoppedBy) {
            // The run finished the entry in hand; now the signal ends the
            // program as it would have, so that a shell script stops too.
            signal(stoppedBy, SIG_DFL);
            raise(stoppedBy);
        }
    }
    return EndStandardOutput(status);
}
