// Standard error: refusals, what stays, the progress line and the
// summary; standard output for the entries moved. Nothing here touches the
// trash or reads an answer.
#include "unix/say/report.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "unix/say/i18n.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"

namespace {

// A warning dialog lists this many lines; the rest are counted.
const size_t kKeptStayLines = 5;

// One report is shared by the functions below: BeginRunReport empties it for a folder, the Report
// functions add to it while they print, and CurrentRunReport lends it to callers that build a
// dialog's text. It is a plain global with no lock, so only one thread may use it.
RunReport runReport;

// Says `line` ("binit: " and what, no newline) on standard error, and
// keeps it for the run's warning.
void SayStayed(const std::string& line) {
    Say("binit: " + line + "\n");
    // Standard error gets each line, but the report keeps the first five and counts the others:
    // after eight calls, `stayed` holds 5 lines and `moreStayed` is 3.
    if (runReport.stayed.size() < kKeptStayLines) {
        runReport.stayed.push_back(line);
    } else {
        ++runReport.moreStayed;
    }
}

// The nanosecond difference may be negative and still gives the right sum: from 1.9 s to 2.1 s it
// is 1 - 0.8 = 0.2. Subtracting whole seconds before the conversion keeps the fraction precise on
// a large clock value.
double Seconds(const struct timespec& from, const struct timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}
const char* SignalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return _("a signal");
    }
}

}  // namespace

std::string ProgressText(size_t went, size_t total) {
    // The plural follows `total`, not `went`, as the noun belongs to the total: "1 of 5 entries".
    return Format(ngettext("binit: %s of %s entry moved to the Trash",
                           "binit: %s of %s entries moved to the Trash",
                           static_cast<unsigned long>(total)),
                  GroupedCount(went).c_str(), GroupedCount(total).c_str());
}

void BeginProgress(Progress* progress, size_t total) {
    progress->enabled = isatty(2);
    progress->drawn = 0;
    progress->total = total;
    clock_gettime(CLOCK_MONOTONIC, &progress->start);
    // This is only a starting value: ShowProgress reads `lastDrawn` once `drawn` is set, and sets
    // both together.
    progress->lastDrawn = progress->start;
}

void ShowProgress(Progress* progress, size_t went) {
    const ProgressShown& shown = runReport.progressShown;
    if (!progress->enabled && !shown) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The callback comes before the terminal check and both time limits, so it gets every call,
    // even with standard error redirected.
    if (shown) shown(Seconds(progress->start, now), went, progress->total);
    if (!progress->enabled) return;
    // A run shorter than a second draws nothing, and later drawings are at least 0.1 s apart.
    // Calls at 0.4, 1.02, 1.05 and 1.2 s draw at 1.02 and 1.2 only.
    if (Seconds(progress->start, now) < 1.0) return;
    if (progress->drawn && Seconds(progress->lastDrawn, now) < 0.1) return;
    progress->lastDrawn = now;
    progress->drawn = 1;
    // No newline follows, so the next drawing overwrites this one. Any other message must call
    // ClearProgress first, or it would be printed on the end of the progress line.
    Say("\r" + ProgressText(went, progress->total));
}

void ClearProgress(Progress* progress) {
    if (!progress->drawn) return;
    // Back to the line's start, then erase to its end. The check of `drawn` keeps these control
    // characters out of a redirected standard error, where nothing is ever drawn.
    Say("\r\033[K");
    progress->drawn = 0;
}

void ReportRefusal(Progress* progress, const std::string& item,
                   const std::string& reason) {
    ClearProgress(progress);
    SayStayed(Format(_("cannot move '%s' to the Trash: %s"),
                     ShownName(item).c_str(), reason.c_str()));
}

void ReportMoved(Progress* progress, const std::string& item,
                 const std::string& trash) {
    if (progress->enabled) {
        // Both would be drawn on the same screen: the names are the
        // progress.
        ClearProgress(progress);
        // With standard output on a terminal too, drawing ends for the rest of the run, though
        // ShowProgress still calls the callback. With names going to a file or pipe, the line is
        // only cleared here and may be drawn again.
        if (isatty(1)) progress->enabled = 0;
    }
    SayOut(trash.empty()
               ? Format(_("'%s' moved to the Trash\n"), ShownName(item).c_str())
               : Format(_("'%s' moved to the trash '%s'\n"),
                        ShownName(item).c_str(), ShownName(trash).c_str()));
}

void ReportTrashNotShown(Progress* progress, size_t went,
                         const std::string& trash, const std::string& mount,
                         const std::string& type, int hidden, int cleared) {
    ClearProgress(progress);
    const std::string where =
        // TRANSLATORS: the count, the trash folder, the file system type
        // (as tmpfs) and the mount point.
        Format(ngettext("binit: %s entry went to the trash '%s' of the %s "
                        "mount '%s'",
                        "binit: %s entries went to the trash '%s' of the %s "
                        "mount '%s'",
                        static_cast<unsigned long>(went)),
               GroupedCount(went).c_str(), ShownName(trash).c_str(),
               ShownName(type).c_str(), ShownName(mount).c_str());
    RunReport::TrashNotShown kept;
    // The record takes the names as they came; ShownName is applied only to the printed text.
    kept.went = went, kept.trash = trash, kept.mount = mount, kept.type = type;
    kept.hidden = hidden, kept.cleared = cleared;
    runReport.notShown.push_back(kept);
    const std::string shownMount = ShownName(mount);
    std::string text;
    // Each case is a whole sentence, so that a translation can order it freely. `where` goes in as
    // an argument, never as the format, so a percent sign in a path stays plain text.
    if (hidden && cleared) {
        text = Format(_("%s: file managers and 'gio trash --list' do not show "
                        "it (trash-list and trash-restore do), and it is "
                        "cleared with the mount, when '%s' is unmounted or "
                        "the machine restarts"),
                      where.c_str(), shownMount.c_str());
    } else if (hidden) {
        text = Format(_("%s: file managers and 'gio trash --list' do not show "
                        "it (trash-list and trash-restore do)"),
                      where.c_str());
    } else if (cleared) {
        text = Format(_("%s: it is cleared with the mount, when '%s' is "
                        "unmounted or the machine restarts"),
                      where.c_str(), shownMount.c_str());
    } else {
        text = where + ": ";
    }
    Say(text + "\n");
}

void ReportCannotEmpty(const std::string& folder, const std::string& reason) {
    // Only the reason is kept, without the folder: WarnCannotEmpty puts it into a sentence of its
    // own, and takes an empty reason to mean that none was given.
    runReport.cannotEmpty = reason;
    Say(Format(_("binit: cannot empty '%s': %s\n"), ShownName(folder).c_str(),
               reason.c_str()));
}

void ReportStays(Progress* progress, const std::string& item,
                 const std::string& reason) {
    ClearProgress(progress);
    SayStayed(
        Format(_("'%s' stays: %s"), ShownName(item).c_str(), reason.c_str()));
}

void ReportMountInTrash(Progress* progress, const std::string& mount) {
    ClearProgress(progress);
    // Going through SayStayed puts this into the run's warning as well, where it takes one of the
    // five kept places.
    SayStayed(Format(_("DANGER: the mount point '%s' is inside the Trash, "
                       "mounted: unmount it before the Trash is emptied, or "
                       "the files on it are deleted"),
                     ShownName(mount).c_str()));
}

// This is printed only: nothing is added to the report, so StayedText does not include it.
void ReportNotDurable(Progress* progress, const std::string& reason) {
    ClearProgress(progress);
    Say(Format(_("binit: %s; what went there may be lost at a power cut\n"),
               reason.c_str()));
}

void ReportStopped(Progress* progress, int number) {
    ClearProgress(progress);
    Say(Format(_("binit: stopped by %s\n"), SignalName(number)));
}

void ReportSummary(Progress* progress, size_t went, size_t stayed,
                   size_t untouched) {
    ClearProgress(progress);
    // Set apart from the counts, as zeros alone could not tell a run that moved nothing from one
    // that never reached its summary.
    runReport.summarised = 1;
    runReport.went = went, runReport.stays = stayed;
    runReport.untouched = untouched;
    // Two counts, each with its own plural: two sentences, joined.
    const std::string moved = Counted("%s entry moved to the Trash",
                                      "%s entries moved to the Trash", went);
    const std::string stays = Counted("%s stays", "%s stay", stayed);
    // TRANSLATORS: the entries moved, then those that stay, as in
    // "binit: 5 entries moved to the Trash, 2 stay".
    std::string text = Format(_("binit: %s, %s"), moved.c_str(), stays.c_str());
    // With 5 moved, 2 staying and 3 untouched, the line ends "2 stay; 3 entries not taken: the run
    // was stopped". At 0 the clause is left out.
    if (untouched > 0) {
        text =
            // TRANSLATORS: the summary, then the entries a stop left.
            Format(
                _("%s; %s"), text.c_str(),
                Counted("%s entry not taken: the run was stopped",
                        "%s entries not taken: the run was stopped", untouched)
                    .c_str());
    }
    Say(text + "\n");
}

// The reference is to the live report, which the next BeginRunReport overwrites: copy what must
// outlast it.
RunReport& CurrentRunReport() {
    return runReport;
}

void BeginRunReport(ProgressShown shown) {
    // The reset also drops the previous run's callback, so the new one must be stored after it. An
    // empty `shown`, as PlanOne passes, leaves the run without a callback.
    runReport = RunReport();
    runReport.progressShown = std::move(shown);
}

std::string StayedText(const RunReport& report) {
    std::string text;
    // Each line begins with a bullet: a dialog wraps long lines.
    for (const std::string& line : report.stayed) {
        text += "\u2022 " + line + "\n";
    }
    // The text never ends in a newline: the closing "and 2 more" line, for seven that stayed, is
    // added without one, and otherwise the last bullet's is removed. With nothing kept the text is
    // empty, and pop_back must not be called on it.
    if (report.moreStayed > 0) {
        text += "\u2022 " + Format(_("and %s more"),
                                   GroupedCount(report.moreStayed).c_str());
    } else if (!text.empty()) {
        text.pop_back();
    }
    return text;
}
