// The native program's start-up: the command line, then one run of the
// core's WinMain for each folder, on a stack deep enough for the deepest
// walk that fits in MAX_PATH, and the exit status from what each run
// found out.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/win32.h"
#include "platform/posix/command_line.h"
#include "platform/posix/confirm.h"
#include "platform/posix/dialog_run.h"
#include "platform/posix/missing_folder.h"
#include "platform/posix/report.h"
#include "platform/posix/run_state.h"

#ifndef BINIT_VERSION
#error "BINIT_VERSION names the project's version"
#endif

int __argc = 0;
char** __argv = nullptr;

namespace {

const int kSuccess = 0;
const int kFailure = 1;
const int kUsageError = 2;

// Each folder level of the walk keeps two paths and two find records in
// its frame, and adds at least two characters to the path.
const size_t kStackBytes =
    (MAX_PATH / 2 + 16) * (2 * MAX_PATH + 2 * sizeof(WIN32_FIND_DATAA) + 512);

struct Runs {
    char* program = nullptr;
    std::vector<std::string> folders;
    int status = kSuccess;
    int stoppedBy = 0;  // the signal that stopped a request, or 0
};

// Names `text` on standard error, and in a dialog when binit was started
// to ask with one, where standard error is seen by no one.
void Complain(const std::string& text) {
    Say("binit: " + text + "\n");
    std::string sentence = text + ".";
    sentence[0] = static_cast<char>(toupper(sentence[0]));
    WarnInDialog(Options.dialog, sentence);
}

// What OpenFolder returns for a folder that is not there, under --force.
const int kNothingThere = -2;

// Opens `folder` (a link to one included) for the count after the run.
// Returns -1 when it is missing, not a folder, unreadable or the root,
// after naming it and the reason; kNothingThere, silently, when it is
// missing and --force was given.
int OpenFolder(const std::string& folder) {
    const int folderFd =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        if (Options.force && IsMissingFolder(folder, errno)) {
            return kNothingThere;
        }
        Complain("cannot empty '" + ShownName(folder) +
                 "': " + strerror(errno));
        return -1;
    }
    // The core never lists the root, as a drive's root is never emptied
    // on Windows; saying so is better than a run that does nothing.
    struct stat about, root;
    if (fstat(folderFd, &about) == 0 && stat("/", &root) == 0 &&
        root.st_dev == about.st_dev && root.st_ino == about.st_ino) {
        Complain("cannot empty '" + ShownName(folder) +
                 "': it is the root folder");
        close(folderFd);
        return -1;
    }
    return folderFd;
}

// How many entries the folder open as `folderFd` holds directly, or 1
// when it cannot be listed: a folder not seen to be empty is not called
// empty. The descriptor is read, not the name, which may now lead
// elsewhere: `binit ..` from a folder that went to the trash.
size_t CountEntriesLeft(int folderFd) {
    const int readable = dup(folderFd);
    DIR* listing = readable >= 0 ? fdopendir(readable) : nullptr;
    if (!listing) {
        if (readable >= 0) close(readable);
        return 1;
    }
    rewinddir(listing);
    size_t count = 0;
    while (const struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    closedir(listing);
    return count;
}

std::string Items(size_t count) {
    return GroupedCount(count) + (count == 1 ? " item" : " items");
}

// The exit status of one run on `folder`, open as `folderFd`, from what
// the request recorded and what is left in the folder. The request names
// on standard error each entry that stayed; a dialog, where there is one,
// sums up.
int StatusOfRun(const std::string& folder, int folderFd, DialogRun* dialogs) {
    if (Outcome.declined) return kFailure;
    const std::string shown = "'" + ShownName(folder) + "'";
    if (Outcome.stayed > 0 || Outcome.unlisted > 0) {
        // A request the user stopped needs no warning.
        if (!Outcome.stoppedBy) {
            dialogs->WarnStayed(Outcome.stayed, Outcome.unlisted);
        }
        return kFailure;
    }
    if (Options.dryRun) return kSuccess;
    const size_t left = CountEntriesLeft(folderFd);
    if (left > 0) {
        Complain("not everything in " + shown +
                 " went to the Trash: " + Items(left) + " still in it");
        return kFailure;
    }
    return kSuccess;
}

void* RunEach(void* context) {
    Runs* runs = static_cast<Runs*>(context);
    for (const std::string& folder : runs->folders) {
        const int folderFd = OpenFolder(folder);
        if (folderFd == kNothingThere) continue;
        if (folderFd < 0) {
            runs->status = kFailure;
            continue;
        }
        // The core reads its target where a Windows runtime leaves it.
        char* arguments[] = {runs->program, const_cast<char*>(folder.c_str()),
                             nullptr};
        __argc = 2;
        __argv = arguments;
        Outcome = RunOutcome();
        DialogRun dialogs(Options.dialog, folder);
        WinMain(nullptr, nullptr, nullptr, 0);
        dialogs.EndRequest();
        if (StatusOfRun(folder, folderFd, &dialogs) != kSuccess) {
            runs->status = kFailure;
        }
        close(folderFd);
        // Ctrl-C stops the run, not just the folder in hand.
        if (Outcome.stoppedBy) {
            runs->stoppedBy = Outcome.stoppedBy;
            break;
        }
    }
    __argc = 0;
    __argv = nullptr;
    return nullptr;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (!FillClosedStandardStreams()) return kFailure;
    CommandLine line;
    if (!ParseCommandLine(argc, argv, &line)) {
        Say("binit: " + line.error + "\n" + ShortUsageText());
        WarnInDialog(line.options.dialog,
                     "binit could not start: " + line.error + ".");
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
    Options = line.options;

    Runs runs;
    runs.program = argv[0];
    runs.folders = line.folders;
    pthread_attr_t attributes;
    pthread_t runner;
    if (pthread_attr_init(&attributes) != 0) {
        Say("binit: cannot start the run\n");
        return kFailure;
    }
    const int started =
        pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
        pthread_create(&runner, &attributes, RunEach, &runs) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        Say("binit: cannot start the run: no memory for its stack\n");
        return kFailure;
    }
    pthread_join(runner, nullptr);
    if (runs.stoppedBy) {
        // The request finished the entry in hand; now the signal ends the
        // program as it would have, so that a shell script stops too.
        signal(runs.stoppedBy, SIG_DFL);
        raise(runs.stoppedBy);
    }
    return EndStandardOutput(runs.status);
}
