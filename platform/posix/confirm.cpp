// The confirmation question: on the terminal, or with a dialog program.
// Nothing here touches the trash.
#include "platform/posix/confirm.h"

#include "platform/posix/report.h"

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

}  // namespace

std::string GroupedCount(size_t count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

int ConfirmTrashing(const std::string& folder, size_t count) {
    const std::string items =
        GroupedCount(count) + (count == 1 ? " item" : " items");
    const std::string what =
        "everything in '" + ShownName(folder) + "' (" + items + ")";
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
    const std::string question = "Move " + items + " to the Trash?";
    const char* const zenity[] = {
        "zenity", "--question",     "--no-markup", "--title=binit",
        "--text", question.c_str(), nullptr};
    const int answer = RunDialog(zenity);
    if (answer >= 0) return answer == 0;
    const char* const kdialog[] = {"kdialog", "--title",        "binit",
                                   "--yesno", question.c_str(), nullptr};
    return RunDialog(kdialog) == 0;
}
