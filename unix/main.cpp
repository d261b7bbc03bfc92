// The Linux program: the command line, then each folder emptied in turn by
// a run of its own within one request, and the exit status from what each
// run and the request's last syncs did.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "unix/ask/confirm.h"
#include "unix/ask/dialog_run.h"
#include "unix/ask/key_state.h"
#include "unix/command_line.h"
#include "unix/missing_folder.h"
#include "unix/say/i18n.h"
#include "unix/say/report.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/stop_signals.h"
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

// Folders planned before any of them runs when no question is asked: the
// info files of their entries can then share batches, and their roots and
// plans stay open meanwhile, so a long command line is taken this many at
// a time.
const size_t kPlannedTogether = 256;

// Plans `folder` as `options` say, as a run of `request`. Returns the run
// that is to go on, or null with `status` set: a folder that cannot be
// emptied (said, with its dialog), one that is not there under -f, and
// with -n one whose plan was printed.
std::unique_ptr<Emptying> PlanOne(TrashRequest* request,
                                  const std::string& folder,
                                  const RunOptions& options, int* status) {
    EmptyOptions settings;
    settings.dryRun = options.dryRun;
    settings.verbose = options.verbose;
    *status = kSuccess;
    // As with rm -f, a folder that is not there is nothing to empty.
    struct stat about;
    if (options.force && stat(folder.c_str(), &about) != 0 &&
        IsMissingFolder(folder, errno)) {
        return nullptr;
    }
    // The report keeps the reason a folder cannot be emptied for its
    // dialog.
    BeginRunReport(ProgressShown());
    *status = kFailure;
    if (IsOtherLocation(folder)) {
        ReportCannotEmpty(folder, _("it is not a local folder"));
        WarnCannotEmpty(folder, options.dialog);
        return nullptr;
    }
    std::unique_ptr<Emptying> run(new Emptying(request, folder, settings));
    if (!run->Plan()) {
        WarnCannotEmpty(folder, options.dialog);
        return nullptr;
    }
    if (options.dryRun) {
        // The dialogs' report keeps what is said from here on, the plan's
        // stays included, for the warning.
        DialogRun dialogs(options.dialog, run->ShownFolder());
        // A failed write to standard output is said at the end.
        run->PrintPlan();
        *status = run->Run() ? kSuccess : kFailure;
        return nullptr;
    }
    *status = kSuccess;
    return run;
}

// Asks about the planned `run` unless `options` say not to, and runs it.
// Returns its exit status, with `stoppedBy` set when a signal stopped it.
int RunOne(Emptying* run, const RunOptions& options, int* stoppedBy) {
    // The dialogs' report keeps what is said from here on, the plan's
    // stays included, for the warning.
    DialogRun dialogs(options.dialog, run->ShownFolder());
    dialogs.TellHowToUndo();
    const EmptyCounts& planned = run->Counts();
    run->ReportKnownStays();
    const size_t moving = planned.folders + planned.files;
    if (moving > 0 && !options.assumeYes &&
        !ShiftSkipsQuestion(options.dialog) &&
        !ConfirmTrashing(run->ShownFolder(), planned.folders, planned.files,
                         StayedText(CurrentRunReport()), options.dialog)) {
        return kFailure;
    }
    const int ok = run->Run();
    *stoppedBy = run->Counts().stoppedBy;
    dialogs.EndRequest();
    dialogs.Finish(ok, run->Counts());
    return ok ? kSuccess : kFailure;
}

// Empties `folders` as `options` say, as one request: with -y every folder
// of a group of kPlannedTogether is planned (its refusal said) before the
// first of them runs; else each is planned, asked about and run in turn,
// as the answer to its question is needed before its run. Returns the
// exit status, with `stoppedBy` set when a signal stopped a run: no later
// folder runs then.
int EmptyAll(TrashRequest* request, const std::vector<std::string>& folders,
             const RunOptions& options, int* stoppedBy) {
    const bool together = options.assumeYes && !options.dryRun;
    int status = kSuccess;
    for (size_t first = 0; first < folders.size() && !*stoppedBy;) {
        const size_t count =
            together ? std::min(kPlannedTogether, folders.size() - first) : 1;
        std::vector<std::unique_ptr<Emptying>> runs;
        for (size_t at = first; at < first + count; ++at) {
            int planned = kSuccess;
            std::unique_ptr<Emptying> run =
                PlanOne(request, folders[at], options, &planned);
            if (planned != kSuccess) status = kFailure;
            if (run) {
                request->Expect(run.get());
                runs.push_back(std::move(run));
            }
        }
        // Between two runs of a group, info files written ahead for the
        // runs to come wait (and a dialog may be up): a stop there is
        // caught as within a run, and the next run stops at once and says
        // so; those info files are removed.
        if (together) BeginStopSignals();
        for (std::unique_ptr<Emptying>& run : runs) {
            if (RunOne(run.get(), options, stoppedBy) != kSuccess) {
                status = kFailure;
            }
            if (*stoppedBy) break;
        }
        // A stop after the last run, or met only by empty folders.
        if (together && !*stoppedBy) *stoppedBy = StopRequested();
        if (together) EndStopSignals();
        first += count;
    }
    return status;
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
    int stoppedBy = 0;
    int status = kSuccess;
    if (line.undo) {
        for (const std::string& folder : line.folders) {
            if (UndoOne(folder, line.options, &stoppedBy) != kSuccess) {
                status = kFailure;
            }
            if (stoppedBy) break;
        }
    } else {
        TrashRequest request;
        status = EmptyAll(&request, line.folders, line.options, &stoppedBy);
        // The last syncs of every trash used, once: nothing is durable
        // before them, after a stop too.
        if (!request.Finish()) status = kFailure;
    }
    if (stoppedBy) {
        // The run finished the entry in hand; now the signal ends the
        // program as it would have, so that a shell script stops too.
        signal(stoppedBy, SIG_DFL);
        raise(stoppedBy);
    }
    return EndStandardOutput(status);
}
