// The confirmation question, the progress line and refusals: everything the
// POSIX layer shows the user. Nothing here touches the trash.
#include "platform/posix/confirm.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Standard error, unbuffered and whole: a message is never interleaved.
void Say(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(2, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return shown;
}

// 1 when standard input can answer: open, and not /dev/null.
int StandardInputCanAnswer() {
    struct stat input, null;
    if (fstat(0, &input) != 0) return 0;
    return !(S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 &&
             input.st_rdev == null.st_rdev);
}

// Reads one line from standard input. Returns 1 when it starts with y.
int ReadYes() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        line += c;
    }
    const size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos &&
           (line[start] == 'y' || line[start] == 'Y');
}

// Runs a dialog program with `arguments`, no shell between. Returns its exit
// status, or -1 when it cannot be started.
int RunDialog(const char* const* arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child;
    const int failed =
        posix_spawnp(&child, arguments[0], &actions, nullptr,
                     const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int HasGraphicalSession() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

double Seconds(const struct timespec& from, const struct timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

}  // namespace

int ConfirmTrashing(size_t count, const std::string& first) {
    const std::string what = count == 1
                                 ? "'" + Printable(first) + "'"
                                 : "these " + std::to_string(count) + " items";
    if (StandardInputCanAnswer()) {
        Say("binit: move " + what + " to the Trash? [y/N] ");
        const int yes = ReadYes();
        // A terminal echoes the answer's newline; a pipe does not, and
        // what follows must not run on from the question.
        if (!isatty(0)) Say("\n");
        return yes;
    }
    if (!HasGraphicalSession()) return 0;
    // The dialogs are told the count alone: a name could read as markup.
    const std::string question = "Move " + std::to_string(count) +
                                 (count == 1 ? " item" : " items") +
                                 " to the Trash?";
    const char* const zenity[] = {
        "zenity", "--question",     "--no-markup", "--title=binit",
        "--text", question.c_str(), nullptr};
    const int answer = RunDialog(zenity);
    if (answer >= 0) return answer == 0;
    const char* const kdialog[] = {"kdialog", "--title",        "binit",
                                   "--yesno", question.c_str(), nullptr};
    return RunDialog(kdialog) == 0;
}

void BeginProgress(Progress* progress, size_t total) {
    progress->enabled = isatty(2);
    progress->drawn = 0;
    progress->total = total;
    clock_gettime(CLOCK_MONOTONIC, &progress->start);
    progress->lastDrawn = progress->start;
}

void ShowProgress(Progress* progress, size_t done) {
    // The clock is read every 64 entries only; that is often enough.
    if (!progress->enabled || (done % 64 != 0 && done != progress->total)) {
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Seconds(progress->start, now) < 1.0) return;
    if (progress->drawn && Seconds(progress->lastDrawn, now) < 0.1) return;
    progress->lastDrawn = now;
    progress->drawn = 1;
    Say("\rbinit: " + std::to_string(done) + " of " +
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
    Say("binit: cannot move '" + Printable(item) + "' to the Trash: " + reason +
        "\n");
}
