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
            return "a signal";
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
    Say(std::string("binit: write error: ") + strerror(error) + "\n");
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
    return "binit: " + GroupedCount(went) + " of " + GroupedCount(total) +
           (total == 1 ? " entry" : " entries") + " moved to the Trash";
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
    SayStayed("cannot move '" + ShownName(item) + "' to the Trash: " + reason);
}

void ReportMoved(Progress* progress, const std::string& item,
                 const std::string& trash) {
    if (progress->enabled) {
        // Both would be drawn on the same screen: the names are the
        // progress.
        ClearProgress(progress);
        if (isatty(1)) progress->enabled = 0;
    }
    SayOut("'" + ShownName(item) + "' moved to the " +
           (trash.empty() ? std::string("Trash")
                          : "trash '" + ShownName(trash) + "'") +
           "\n");
}

void ReportTrashNotShown(Progress* progress, size_t went,
                         const std::string& trash, const std::string& mount,
                         const std::string& type, int hidden, int cleared) {
    ClearProgress(progress);
    std::string text = "binit: " + GroupedCount(went) +
                       (went == 1 ? " entry" : " entries") +
                       " went to the trash '" + ShownName(trash) + "' of the " +
                       ShownName(type) + " mount '" + ShownName(mount) + "': ";
    if (hidden) {
        text +=
            "file managers and 'gio trash --list' do not show it "
            "(trash-list and trash-restore do)";
    }
    if (hidden && cleared) text += ", and ";
    if (cleared) {
        text += "it is cleared with the mount, when '" + ShownName(mount) +
                "' is unmounted or the machine restarts";
    }
    Say(text + "\n");
}

void ReportStays(Progress* progress, const std::string& item,
                 const std::string& reason) {
    ClearProgress(progress);
    SayStayed("'" + ShownName(item) + "' stays: " + reason);
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
    SayStayed("cannot list '" + ShownName(folder) + "': " + reason +
              "; it and what follows it stay");
}

void ReportMountInTrash(Progress* progress, const std::string& mount) {
    ClearProgress(progress);
    SayStayed("DANGER: the mount point '" + ShownName(mount) +
              "' is inside the Trash, mounted: unmount it before the Trash is "
              "emptied, or the files on it are deleted");
}

void ReportNotDurable(Progress* progress, const std::string& reason) {
    ClearProgress(progress);
    Say("binit: " + reason + "; what went there may be lost at a power cut\n");
}

void ReportStopped(Progress* progress, int number) {
    ClearProgress(progress);
    Say(std::string("binit: stopped by ") + SignalName(number) + "\n");
}

void ReportSummary(Progress* progress, size_t went, size_t stayed,
                   size_t untouched) {
    ClearProgress(progress);
    std::string text = "binit: " + GroupedCount(went) +
                       (went == 1 ? " entry" : " entries") +
                       " moved to the Trash, " + GroupedCount(stayed) +
                       (stayed == 1 ? " stays" : " stay");
    if (untouched > 0) {
        text += "; " + GroupedCount(untouched) +
                (untouched == 1 ? " entry" : " entries") +
                " not taken: the run was stopped";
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
        text += "\u2022 and " + GroupedCount(report.moreStayed) + " more";
    } else if (!text.empty()) {
        text.pop_back();
    }
    return text;
}
