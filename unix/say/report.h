// What a request tells the user: refusals, what stays and why, the
// progress line and the closing summary on standard error, and the entries
// moved on standard output. Asking is confirm.h's.
#ifndef BINIT_UNIX_SAY_REPORT_H
#define BINIT_UNIX_SAY_REPORT_H

#include <stddef.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

// A progress line on a terminal's standard error, drawn once a request has
// run for a second and cleared when it ends.
struct Progress {
    int enabled = 0;
    int drawn = 0;
    size_t total = 0;
    struct timespec start = {};
    struct timespec lastDrawn = {};
};

// "binit: 12,345 of 100,000 entries moved to the Trash": the progress
// line's text, counts grouped as the question and the summary group them.
std::string ProgressText(size_t went, size_t total);

void BeginProgress(Progress* progress, size_t total);
// `went` counts the entries that are in the trash so far.
void ShowProgress(Progress* progress, size_t went);
// Takes the line off the screen, for a message or for the end.
void ClearProgress(Progress* progress);

// "binit: cannot move 'ITEM' to the Trash: REASON".
void ReportRefusal(Progress* progress, const std::string& item,
                   const std::string& reason);

// "'ITEM' moved to the Trash" on standard output, for --verbose, or
// "'ITEM' moved to the trash 'TRASH'" for a volume's trash (`trash` not
// empty). On a terminal its lines take the place of the progress line.
void ReportMoved(Progress* progress, const std::string& item,
                 const std::string& trash);

// "binit: N items went to the trash 'TRASH' of the TYPE mount 'MOUNT'",
// and that file managers do not show it (`hidden`) and that it is cleared
// with the mount (`cleared`).
void ReportTrashNotShown(Progress* progress, size_t went,
                         const std::string& trash, const std::string& mount,
                         const std::string& type, int hidden, int cleared);

// "binit: cannot empty 'FOLDER': REASON", the reason kept for a dialog.
void ReportCannotEmpty(const std::string& folder, const std::string& reason);

// "binit: 'ITEM' stays: REASON", for what is kept on purpose.
void ReportStays(Progress* progress, const std::string& item,
                 const std::string& reason);

// A mount point that lies inside a trash folder, named loudly: emptying
// the trash would delete the files on that volume.
void ReportMountInTrash(Progress* progress, const std::string& mount);

// "binit: REASON; what went there may be lost at a power cut", for a
// trash folder whose renames could not be made durable.
void ReportNotDurable(Progress* progress, const std::string& reason);

// "binit: stopped by SIGINT" (or the signal `number` is).
void ReportStopped(Progress* progress, int number);

// "binit: N entries moved to the Trash, M stay", and when a stop left
// `untouched` entries where they were, "; K entries not taken: the run was
// stopped".
void ReportSummary(Progress* progress, size_t went, size_t stayed,
                   size_t untouched);

// Shows that `went` of `total` entries are in the trash `seconds` into a
// request, where no terminal shows the progress line: a progress dialog.
typedef std::function<void(double seconds, size_t went, size_t total)>
    ProgressShown;

// What one run on a folder said on standard error about entries that
// stayed, kept for the warning dialog of a run started from a file
// manager, whose standard error no one reads; and where its progress is
// shown in place of the progress line there.
struct RunReport {
    std::vector<std::string> stayed;  // the first lines, without "binit: "
    size_t moreStayed = 0;            // lines said beyond those
    ProgressShown progressShown;      // empty: shown on no dialog
    std::string cannotEmpty;          // why the folder cannot be emptied
    // The trashes the file managers do not show, or that go with their
    // mount, as ReportTrashNotShown said them.
    struct TrashNotShown {
        size_t went = 0;
        std::string trash, mount, type;
        int hidden = 0, cleared = 0;
    };
    std::vector<TrashNotShown> notShown;
    // The closing summary's counts, when one was said.
    int summarised = 0;
    size_t went = 0, stays = 0, untouched = 0;
};

// The report of the run in hand, which BeginRunReport starts over.
RunReport& CurrentRunReport();

// Starts the report of a run on a folder, its progress also given to
// `shown` when that is not empty.
void BeginRunReport(ProgressShown shown);

// The lines kept, one a line after a bullet, then "and N more" when there
// were more.
std::string StayedText(const RunReport& report);

#endif  // BINIT_UNIX_SAY_REPORT_H
