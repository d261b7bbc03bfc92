// Standard error: how names are shown, refusals, what stays, the progress
// line and the summary; standard output for a dry run's plan. Nothing here
// touches the trash or reads an answer.
#include "platform/posix/report.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/confirm.h"
#include "platform/posix/i18n.h"
#include "platform/posix/progress_dialog.h"
#include "platform/wide/wide_text.h"

namespace {

// A warning dialog lists this many lines; the rest are counted.
const size_t kKeptStayLines = 5;

RunReport runReport;

// Says `line` ("binit: " and what, no newline) on standard error, and
// keeps it for the run's warning.
void SayStayed(const std::string& line) {
    Say("binit: " + line + "\n");
    if (runReport.stayed.size() < kKeptStayLines) {
        runReport.stayed.push_back(line);
    } else {
        ++runReport.moreStayed;
    }
}

double Seconds(const struct timespec& from, const struct timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}
// Writes `text` to `fd` whole. Returns 0, or the errno of the write that
// failed (EIO for a write that took nothing).
int WriteWhole(int fd, const std::string& text) {
    // A reader that went away (binit | head) must not end the run halfway.
    static const int ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return EIO;
        done += static_cast<size_t>(wrote);
    }
    return 0;
}

// The first error writing standard output met, or 0: standard output is
// the process's, and so is what became of it.
int& StandardOutputError() {
    static int error = 0;
    return error;
}

// The invisible characters of category Cf (bidirectional controls,
// zero-width joiners and spaces, the byte order mark, tags, the shorthand
// and musical format controls) and the line and paragraph separators: each
// would reorder the text around a name, break its line, or make two names
// look alike. The Cf characters that are drawn (the Arabic number signs
// U+0600 to U+0605 and their kin) are left as they are.
bool IsFormatCharacter(char32_t point) {
    static const struct {
        char32_t first, last;
    } kRanges[] = {
        {0x00AD, 0x00AD},  // soft hyphen
        {0x061C, 0x061C},  // Arabic letter mark
        {0x180E, 0x180E},  // Mongolian vowel separator
        {0x200B, 0x200F},  // zero-width space, joiners, LRM, RLM
        {0x2028, 0x2029},  // line and paragraph separators
        {0x202A, 0x202E},  // embeddings and overrides
        // Word joiner, invisible operators, isolates, deprecated format
        // controls, and U+2065, unassigned, which renderers skip as they
        // skip the rest of the block.
        {0x2060, 0x206F},
        {0xFEFF, 0xFEFF},    // zero-width no-break space, the byte order mark
        {0xFFF9, 0xFFFB},    // interlinear annotation controls
        {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
        {0x1BCA0, 0x1BCA3},  // shorthand format controls
        {0x1D173, 0x1D17A},  // musical beam, tie, slur and phrase controls
        {0xE0000, 0xE007F},  // language tag, tag characters
    };
    for (const auto& range : kRanges) {
        if (point >= range.first && point <= range.last) return true;
    }
    return false;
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

void Say(const std::string& text) {
    WriteWhole(2, text);
}

void SayOut(const std::string& text) {
    const int error = WriteWhole(1, text);
    if (error && !StandardOutputError()) StandardOutputError() = error;
}

int EndStandardOutput(int status) {
    int error = StandardOutputError();
    // A file system that writes back late (NFS) tells of a failed write at
    // the close.
    if (close(1) != 0 && errno != EBADF && errno != EINTR && !error) {
        error = errno;
    }
    if (!error) return status;
    if (error == EPIPE) {
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    Say(Format(_("binit: write error: %s\n"), strerror(error)));
    return 1;
}

std::string ShownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    char escape[12];
    for (size_t at = 0; at < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') shown += '\\';
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        char32_t point = 0;
        const size_t length = c >= 0x80 ? DecodeUtf8At(name, at, &point) : 0;
        if (length && point >= 0xA0 && !IsFormatCharacter(point)) {
            shown.append(name, at, length);
        } else if (length) {  // C1 (U+0080 to U+009F) or a format character
            snprintf(escape, sizeof escape,
                     point > 0xFFFF ? "\\U%08x" : "\\u%04x",
                     static_cast<unsigned>(point));
            shown += escape;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        }
        at += length ? length : 1;
    }
    return shown;
}

std::string ProgressText(size_t went, size_t total) {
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
    progress->lastDrawn = progress->start;
}

void ShowProgress(Progress* progress, size_t went) {
    ProgressDialog* dialog = runReport.dialog;
    if (!progress->enabled && !dialog) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (dialog)
        dialog->Show(Seconds(progress->start, now), went, progress->total);
    if (!progress->enabled) return;
    if (Seconds(progress->start, now) < 1.0) return;
    if (progress->drawn && Seconds(progress->lastDrawn, now) < 0.1) return;
    progress->lastDrawn = now;
    progress->drawn = 1;
    Say("\r" + ProgressText(went, progress->total));
}

void ClearProgress(Progress* progress) {
    if (!progress->drawn) return;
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
    const std::string shownMount = ShownName(mount);
    std::string text;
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

void ReportStays(Progress* progress, const std::string& item,
                 const std::string& reason) {
    ClearProgress(progress);
    SayStayed(
        Format(_("'%s' stays: %s"), ShownName(item).c_str(), reason.c_str()));
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
    SayStayed(Format(_("cannot list '%s': %s; it and what follows it stay"),
                     ShownName(folder).c_str(), reason.c_str()));
}

void ReportMountInTrash(Progress* progress, const std::string& mount) {
    ClearProgress(progress);
    SayStayed(Format(_("DANGER: the mount point '%s' is inside the Trash, "
                       "mounted: unmount it before the Trash is emptied, or "
                       "the files on it are deleted"),
                     ShownName(mount).c_str()));
}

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
    // Two counts, each with its own plural: two sentences, joined.
    const std::string moved = Counted("%s entry moved to the Trash",
                                      "%s entries moved to the Trash", went);
    const std::string stays = Counted("%s stays", "%s stay", stayed);
    // TRANSLATORS: the entries moved, then those that stay, as in
    // "binit: 5 entries moved to the Trash, 2 stay".
    std::string text = Format(_("binit: %s, %s"), moved.c_str(), stays.c_str());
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

RunReport& CurrentRunReport() {
    return runReport;
}

void BeginRunReport(ProgressDialog* dialog) {
    runReport = RunReport();
    runReport.dialog = dialog;
}

std::string StayedText(const RunReport& report) {
    std::string text;
    // Each line begins with a bullet: a dialog wraps long lines.
    for (const std::string& line : report.stayed) {
        text += "\u2022 " + line + "\n";
    }
    if (report.moreStayed > 0) {
        text += "\u2022 " + Format(_("and %s more"),
                                   GroupedCount(report.moreStayed).c_str());
    } else if (!text.empty()) {
        text.pop_back();
    }
    return text;
}
