// Standard error: how names are shown, refusals, what stays, the progress
// line and the summary; standard output for a dry run's plan. Nothing here
// touches the trash or reads an answer.
#include "platform/posix/report.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/posix/confirm.h"

namespace {

double Seconds(const struct timespec& from, const struct timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// The length of the UTF-8 sequence at `at` and its code point, or 0 when
// the bytes there are not one (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, unsigned* point) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned value, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *point = value;
    return length;
}

void WriteWhole(int fd, const std::string& text) {
    // A reader that went away (binit | head) must not end the run halfway.
    static const int ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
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
    WriteWhole(1, text);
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
        unsigned point = 0;
        const size_t length = c >= 0x80 ? DecodeUtf8(name, at, &point) : 0;
        if (length && point >= 0xA0) {
            shown.append(name, at, length);
        } else if (length) {  // C1, U+0080 to U+009F
            snprintf(escape, sizeof escape, "\\u%04x", point);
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

void BeginProgress(Progress* progress, size_t total) {
    progress->enabled = isatty(2);
    progress->drawn = 0;
    progress->total = total;
    clock_gettime(CLOCK_MONOTONIC, &progress->start);
    progress->lastDrawn = progress->start;
}

void ShowProgress(Progress* progress, size_t went) {
    if (!progress->enabled) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Seconds(progress->start, now) < 1.0) return;
    if (progress->drawn && Seconds(progress->lastDrawn, now) < 0.1) return;
    progress->lastDrawn = now;
    progress->drawn = 1;
    Say("\rbinit: " + std::to_string(went) + " of " +
        std::to_string(progress->total) + " items moved to the Trash");
}

void ClearProgress(Progress* progress) {
    if (!progress->drawn) return;
    Say("\r\033[K");
    progress->drawn = 0;
}

void ReportRefusal(Progress* progress, const std::string& item,
                   const std::string& reason) {
    ClearProgress(progress);
    Say("binit: cannot move '" + ShownName(item) + "' to the Trash: " + reason +
        "\n");
}

void ReportStays(Progress* progress, const std::string& item,
                 const std::string& reason) {
    ClearProgress(progress);
    Say("binit: '" + ShownName(item) + "' stays: " + reason + "\n");
}

void ReportUnlisted(const std::string& folder, const std::string& reason) {
    Say("binit: cannot list '" + ShownName(folder) + "': " + reason +
        "; it and what follows it stay\n");
}

void ReportStopped(Progress* progress, int number) {
    ClearProgress(progress);
    Say(std::string("binit: stopped by ") + SignalName(number) + "\n");
}

void ReportSummary(Progress* progress, size_t went, size_t stayed) {
    ClearProgress(progress);
    Say("binit: " + GroupedCount(went) + (went == 1 ? " item" : " items") +
        " moved to the Trash, " + GroupedCount(stayed) +
        (stayed == 1 ? " stays" : " stay") + "\n");
}
