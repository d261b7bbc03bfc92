// Running a dialog program and reading how it ended. Its standard output
// and error go to memory files, read once it has exited, so that a
// program that writes much on one while binit reads the other cannot
// stall.
#include "unix/ask/dialog_program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"

// RunProgram runs a program to its end and fills a ProgramRun, which DialogFailed holds against
// the statuses that count as answers and WhyDialogFailed turns into a message. StartFedProgram
// returns while its program still runs, and leaves the caller the process to wait for and a pipe
// to close. The other functions search PATH and prepare text for kdialog.
extern char** environ;

namespace {

// The pointers borrow from `arguments`, which must stay unchanged until the spawn is done; the
// null ends the list.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    for (const std::string& argument : arguments) {
        vector.push_back(const_cast<char*>(argument.c_str()));
    }
    vector.push_back(nullptr);
    return vector;
}

// Reads the memory file `fd` from its start, then closes it.
std::string ReadBack(int fd) {
    std::string text;
    char buffer[4096];
    // The child wrote through a duplicate that shares this file offset, so without the seek the
    // read would start behind its output.
    if (lseek(fd, 0, SEEK_SET) == 0) {
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0 ||
               (got < 0 && errno == EINTR)) {
            if (got > 0) text.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return text;
}

// Waits for `child`. Returns 0 when it cannot be waited for.
int WaitFor(pid_t child, int* status) {
    while (waitpid(child, status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs.
        if (errno != EINTR) return 0;
    }
    return 1;
}

}  // namespace

// Blocks until the child ends. Returning 1 means only that it ran: it may have failed or been
// killed. `arguments` must hold at least the program's name.
int RunProgram(const std::vector<std::string>& arguments, ProgramRun* run) {
    *run = ProgramRun();
    // Close-on-exec keeps these descriptors out of the child, which gets only the copies made as 1
    // and 2.
    const int outputFd = memfd_create("binit-dialog-output", MFD_CLOEXEC);
    const int errorFd = memfd_create("binit-dialog-errors", MFD_CLOEXEC);
    if (outputFd < 0 || errorFd < 0) {
        if (outputFd >= 0) close(outputFd);
        if (errorFd >= 0) close(errorFd);
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dialog must not read the input that binit was given.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    std::vector<char*> vector = ArgumentVector(arguments);
    pid_t child;
    const int failed = posix_spawnp(&child, vector[0], &actions, nullptr,
                                    vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed || !WaitFor(child, &status)) {
        close(outputFd);
        close(errorFd);
        return 0;
    }
    run->started = 1;
    run->exited = WIFEXITED(status);
    // A child ended by a signal also has status 0, so `status` counts only when `exited` is set.
    run->status = run->exited ? WEXITSTATUS(status) : 0;
    run->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run->output = ReadBack(outputFd);
    run->errors = ReadBack(errorFd);
    return 1;
}

int DialogFailed(const ProgramRun& run, const std::vector<int>& answers) {
    if (!run.started || !run.exited) return 1;
    if (std::find(answers.begin(), answers.end(), run.status) ==
        answers.end()) {
        return 1;
    }
    // GTK exits 1, as a No does, when it cannot open the display; Qt
    // says it could not connect before it gives up.
    static const char* const kNoDisplay[] = {"cannot open display",
                                             "could not connect to display",
                                             "Could not connect to display"};
    // An expected status is not enough: zenity's 1 with "cannot open display" would pass for Keep.
    for (const char* words : kNoDisplay) {
        if (run.errors.find(words) != std::string::npos) return 1;
    }
    return 0;
}

std::string WhyDialogFailed(const std::string& program, const ProgramRun& run) {
    if (!run.started) {
        return Format(_("%s could not be started"), program.c_str());
    }
    // Without a newline, find gives npos and substr takes the whole text. The program's own words
    // come before a signal or status.
    std::string line = run.errors.substr(0, run.errors.find('\n'));
    if (!line.empty()) {
        return Format(_("%s said: %s"), program.c_str(), line.c_str());
    }
    if (!run.exited) {
        return Format(_("%s was ended by signal %s"), program.c_str(),
                      std::to_string(run.signal).c_str());
    }
    return Format(_("%s exited with status %s"), program.c_str(),
                  std::to_string(run.status).c_str());
}

pid_t StartFedProgram(const std::vector<std::string>& arguments, int* input) {
    int pipeFds[2];
    // Were the write end to leak into the child, it would never see the end of its input.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> vector = ArgumentVector(arguments);
    pid_t child;
    const int failed = posix_spawnp(&child, vector[0], &actions, nullptr,
                                    vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the read end closed, writing fails once the child has gone,
    // instead of filling the pipe.
    close(pipeFds[0]);
    if (failed) {
        close(pipeFds[1]);
        return -1;
    }
    *input = pipeFds[1];
    return child;
}

int IsOnPath(const std::string& program) {
    const char* path = getenv("PATH");
    if (!path) return 0;
    const std::string folders = path;
    // `<=` lets a trailing colon count: "/bin:" gives "/bin", then at 5 an empty entry.
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        // An empty entry is the current folder, as the shell reads it.
        const std::string folder =
            end > at ? folders.substr(at, end - at) : std::string(".");
        const std::string file = folder + "/" + program;
        struct stat about;
        // Folders can have the execute bit too, hence the test for a regular file.
        if (stat(file.c_str(), &about) == 0 && S_ISREG(about.st_mode) &&
            access(file.c_str(), X_OK) == 0) {
            return 1;
        }
        at = end + 1;
    }
    return 0;
}

std::string KdialogText(const std::string& text) {
    std::string doubled;
    for (const char c : text) {
        doubled += c;
        // kdialog reads backslash escapes, so a name holding a backslash and an n would otherwise
        // show a line break.
        if (c == '\\') doubled += '\\';
    }
    return KdialogRichText(doubled);
}

std::string KdialogRichText(const std::string& text) {
    // Escaping comes first, or the tags added below would be escaped as well. "a", newline, "b"
    // ends as <qt>a<br>b</qt>.
    std::string rich = EscapeMarkup(text);
    for (size_t at = 0; (at = rich.find('\n', at)) != std::string::npos;) {
        rich.replace(at, 1, "<br>");
    }
    return "<qt>" + rich + "</qt>";
}

int CanDriveKdialogProgress() {
    // Either program is enough.
    return IsOnPath("gdbus") || IsOnPath("qdbus");
}
