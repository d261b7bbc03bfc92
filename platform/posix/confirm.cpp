// The confirmation question, on the terminal or with a dialog program, and
// the warnings a dialog shows. Nothing here touches the trash.
#include "platform/posix/confirm.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/report.h"

extern char** environ;

namespace {

const int kNotStarted = -1;

// 1 when standard input can answer: open, and not /dev/null. A pipe can:
// `echo y | binit DIR` is an answer.
int StandardInputCanAnswer() {
    struct stat input, null;
    if (fstat(0, &input) != 0) return 0;
    return !(S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 &&
             input.st_rdev == null.st_rdev);
}

int HasGraphicalSession() {
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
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

// Runs a program with `arguments`, no shell between, its standard input
// on /dev/null and its standard output in `output` (or on /dev/null when
// that is null). Returns its exit status, or kNotStarted when it cannot be
// started or does not exit normally.
int RunProgram(const std::vector<std::string>& arguments,
               std::string* output = nullptr) {
    std::vector<char*> vector;
    for (const std::string& argument : arguments) {
        vector.push_back(const_cast<char*>(argument.c_str()));
    }
    vector.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return kNotStarted;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t child;
    const int failed = posix_spawnp(&child, vector[0], &actions, nullptr,
                                    vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeFds[1]);
        char buffer[256];
        ssize_t got;
        while (!failed &&
               ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 ||
                (got < 0 && errno == EINTR))) {
            if (got > 0) output->append(buffer, static_cast<size_t>(got));
        }
        close(pipeFds[0]);
    }
    if (failed) return kNotStarted;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kNotStarted;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kNotStarted;
}

// `text` escaped for a place that reads markup: kdialog's rich text and a
// notification's body.
std::string EscapeMarkup(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// kdialog reads its text as rich text when it looks like markup, and
// takes a backslash as the start of an escape of its own. So the text is
// always rich text, marked as such, with every special character written
// as an entity and every backslash doubled: it shows exactly as given.
std::string KdialogText(const std::string& text) {
    std::string doubled;
    for (const char c : text) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    return "<qt>" + EscapeMarkup(doubled) + "</qt>";
}

// 1 when the session is KDE's, where kdialog fits better than zenity.
int PrefersKdialog() {
    const char* desktop = getenv("XDG_CURRENT_DESKTOP");
    return desktop && strstr(desktop, "KDE");
}

// zenity: 0 for Yes, 1 for No or a closed window. No is the default.
int AskWithZenity(const std::string& question) {
    return RunProgram({"zenity", "--question", "--default-cancel",
                       "--no-markup", "--title=binit", "--text=" + question});
}

// kdialog's question boxes always make Yes the default button, and its
// exit status 1 means No and an error alike. So it is asked for a choice
// of two, "keep" selected, and only the tag "move" printed by a choice
// that ended well moves anything. Returns 0 for move, 1 for keep, as
// zenity does.
int AskWithKdialog(const std::string& question) {
    std::string chosen;
    const int answer =
        RunProgram({"kdialog", "--title", "binit", "--default", "keep",
                    "--menu", KdialogText(question), "keep", "Keep everything",
                    "move", "Move everything to the Trash"},
                   &chosen);
    if (answer == kNotStarted) return kNotStarted;
    return answer == 0 && chosen == "move\n" ? 0 : 1;
}

// Asks with the first dialog program found. Returns as zenity does, or
// kNotStarted when neither can be started.
int AskWithDialog(const std::string& question) {
    int answer = kNotStarted;
    if (PrefersKdialog()) answer = AskWithKdialog(question);
    if (answer == kNotStarted) answer = AskWithZenity(question);
    if (answer == kNotStarted && !PrefersKdialog()) {
        answer = AskWithKdialog(question);
    }
    return answer;
}

// Shows `text` as a desktop notification. Returns 0 when notify-send is
// not there or failed.
int Notify(const std::string& text) {
    return RunProgram({"notify-send", "--app-name=binit", "binit",
                       EscapeMarkup(text)}) == 0;
}

}  // namespace

int AsksWithDialog() {
    return !StandardInputCanAnswer() && HasGraphicalSession();
}

std::string GroupedCount(size_t count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string PlanText(const std::string& folder, size_t folders, size_t files) {
    const size_t entries = folders + files;
    std::string parts;
    if (folders) {
        parts = GroupedCount(folders) + (folders == 1 ? " folder" : " folders");
    }
    if (files) {
        if (!parts.empty()) parts += ", ";
        parts += GroupedCount(files) + (files == 1 ? " file" : " files");
    }
    return (entries == 1 ? "the only entry of '"
                         : "the " + GroupedCount(entries) + " entries of '") +
           ShownName(folder) + "' (" + parts + ")";
}

int ConfirmTrashing(const std::string& folder, size_t folders, size_t files) {
    const std::string what = PlanText(folder, folders, files);
    int yes = 0;
    if (StandardInputCanAnswer()) {
        Say("binit: move " + what + " to the Trash? [y/N] ");
        yes = ReadYes();
        // A terminal echoes the answer's newline; a pipe does not, and
        // what follows must not run on from the question.
        if (!isatty(0)) Say("\n");
    } else if (!HasGraphicalSession()) {
        Say("binit: nothing moved: no terminal to ask on, and no graphical "
            "session for a dialog (-y moves without asking)\n");
    } else {
        const int answer = AskWithDialog("Move " + what + " to the Trash?");
        if (answer == kNotStarted) {
            const std::string text =
                "nothing moved: binit needs zenity or kdialog to ask";
            Say("binit: " + text + "\n");
            Notify(
                "Nothing moved to the Trash: binit needs zenity or "
                "kdialog to ask first.");
        }
        yes = answer == 0;
    }
    return yes;
}

void WarnInDialog(const std::string& text) {
    if (!AsksWithDialog()) return;
    int shown = kNotStarted;
    if (PrefersKdialog()) {
        shown = RunProgram(
            {"kdialog", "--title", "binit", "--sorry", KdialogText(text)});
    }
    if (shown == kNotStarted) {
        shown = RunProgram({"zenity", "--warning", "--no-markup",
                            "--title=binit", "--text=" + text});
    }
    if (shown == kNotStarted && !PrefersKdialog()) {
        shown = RunProgram(
            {"kdialog", "--title", "binit", "--sorry", KdialogText(text)});
    }
    if (shown == kNotStarted) Notify(text);
}
