// The trash tests' home, run, tree and trash reader.
#include "tests/unix/trash/trash_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_text.h"

namespace {

// Called twice for one descriptor, with the same saved variable, which must start at -1. The first
// call parks a copy of fd in it and points fd at the file; the second puts the descriptor back,
// resets the variable to -1 and returns what the file gathered.
std::string Capture(int fd, const std::string& file, int* saved) {
    if (*saved < 0) {
        *saved = dup(fd);
        // O_TRUNC drops the text of an earlier capture, so each one returns its own output alone.
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, fd);
        close(out);
        return "";
    }
    dup2(*saved, fd);
    close(*saved);
    *saved = -1;
    return ReadFile(file);
}

// Appends paths relative to root, a folder before its contents and with a trailing slash: a folder
// "a" holding "b" gives "a/" and "a/b". A folder that can't be opened adds nothing below itself.
void Walk(const std::string& root, const std::string& rel,
          std::vector<std::string>* paths) {
    DIR* stream = opendir((rel.empty() ? root : root + "/" + rel).c_str());
    if (!stream) return;
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    // The names are gathered first and the stream closed before descending, so a deep tree holds
    // one open stream at a time.
    closedir(stream);
    for (const std::string& name : names) {
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat about;
        // lstat keeps a link to a folder a plain path, so the walk never leaves root through a
        // link or loops. An entry that is gone by now is skipped.
        if (lstat((root + "/" + path).c_str(), &about) != 0) continue;
        if (S_ISDIR(about.st_mode)) {
            paths->push_back(path + "/");
            Walk(root, path, paths);
        } else {
            paths->push_back(path);
        }
    }
}

}  // namespace

// Sorted because readdir promises no order; without it two equal trees could compare as different.
std::vector<std::string> TreeOf(const std::string& root) {
    std::vector<std::string> paths;
    Walk(root, "", &paths);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Unlike TreeOf, keeps the order readdir gives and looks at one level only. A folder that can't be
// opened fails the test and yields an empty list.
std::vector<std::string> DirectoryOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* stream = opendir(folder.c_str());
    EXPECT_NE(stream, nullptr) << folder;
    if (!stream) return names;
    while (const struct dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
    return names;
}

namespace {

// Every reading is the same instant, so the time between two readings is zero.
int StoppedClock(clockid_t, struct timespec* now) {
    now->tv_sec = 1000;
    now->tv_nsec = 0;
    return 0;
}

}  // namespace

void StopBatchClock() {
    SysReplaceCall<SysClockGettime>(StoppedClock);
}

// A failed fstat gives {0, 0}, so two failed lookups compare equal.
FileId IdOfFd(int fd) {
    struct stat about;
    if (fstat(fd, &about) != 0) return {0, 0};
    return {about.st_dev, about.st_ino};
}

// Uses lstat, so a link gives its own id and not its target's.
FileId IdOfPath(const std::string& path) {
    struct stat about;
    if (lstat(path.c_str(), &about) != 0) return {0, 0};
    return {about.st_dev, about.st_ino};
}

// Only a count of 1 takes the singular: (1, 0) gives "binit: 1 entry moved to the Trash, 0 stay"
// and a newline.
std::string Summary(size_t went, size_t stayed) {
    return "binit: " + std::to_string(went) +
           (went == 1 ? " entry" : " entries") + " moved to the Trash, " +
           std::to_string(stayed) + (stayed == 1 ? " stays" : " stay") + "\n";
}

// Pairs each info file with the entry of the same name under files. What lacks its partner goes to
// withoutEntry or withoutInfo, and a trash folder that doesn't exist reads as empty.
TrashContents ReadTrash(const std::string& trash) {
    TrashContents contents;
    std::vector<std::string> infos, files;
    for (const auto& pair :
         {std::make_pair("/info", &infos), std::make_pair("/files", &files)}) {
        DIR* stream = opendir((trash + pair.first).c_str());
        if (!stream) continue;
        while (const struct dirent* entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") pair.second->push_back(name);
        }
        closedir(stream);
    }
    for (const std::string& info : infos) {
        // Cuts the 10 characters of ".trashinfo": "a.txt.trashinfo" becomes "a.txt".
        const std::string name = info.substr(0, info.size() - 10);
        const std::string text = ReadFile(trash + "/info/" + info);
        // The leading newline makes the key match only at the start of a line. In "[Trash
        // Info]\nPath=/a\n" start is 12 and end is 20, so the value is the 2 characters from 18,
        // "/a". With no closing newline, substr stops at the end of the text.
        const size_t start = text.find("\nPath=");
        const size_t end = text.find('\n', start + 1);
        std::string path;
        if (start == std::string::npos ||
            !DecodeTrashPath(text.substr(start + 6, end - start - 6), &path) ||
            std::find(files.begin(), files.end(), name) == files.end()) {
            contents.withoutEntry.push_back(info);
        } else {
            contents.entries[name] = path;
        }
    }
    for (const std::string& name : files) {
        // An entry whose info has no readable path was not recorded above, so its info is in
        // withoutEntry and its name lands here too.
        if (!contents.entries.count(name)) contents.withoutInfo.push_back(name);
    }
    return contents;
}

void TrashFixture::SetUp() {
    // No fault, hook or replaced call of an earlier test is left armed.
    SysResetFaults();
    // Restored at TearDown: a test may set any of them for its run.
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "BINIT_POOL", "BINIT_BENCH_NO_SYNC"}) {
        // An unset variable is saved as an empty string, which TearDown turns back into unset.
        const char* value = getenv(name);
        saved_.push_back({name, value ? value : ""});
    }
    home = temp / "home";
    MakeFolder(home);
    setenv("HOME", home.c_str(), 1);
    // With this unset, the data folder falls back to .local/share under HOME, where trash points.
    unsetenv("XDG_DATA_HOME");
    trash = home + "/.local/share/Trash";
    // The top folder of the temporary folder's volume: climb while the
    // device stays the same.
    std::string top = temp.path();
    struct stat here, above;
    while (top != "/" && stat(top.c_str(), &here) == 0) {
        // One step up: "/tmp/x" gives "/tmp", and "/tmp" gives an empty string, which stands for
        // "/".
        const std::string up = top.substr(0, top.rfind('/'));
        const std::string parent = up.empty() ? "/" : up;
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) {
            break;
        }
        top = parent;
    }
    top_ = top;
    // The temporary folder relative to the volume's top, without a leading slash: "/tmp/x" gives
    // "x" under "/tmp", and "tmp/x" under "/".
    fromTop_ = temp.path().substr(top == "/" ? 1 : top.size() + 1);
}

void TrashFixture::TearDown() {
    SysResetFaults();
    // Tests work in their own folders only, and those lie on the home
    // trash's volume: the volume's own trash, which other programs and
    // other runs may use, holds nothing of them.
    const std::string uid = std::to_string(getuid());
    const std::string base = top_ == "/" ? "" : top_;
    for (const std::string& volumeTrash :
         {base + "/.Trash-" + uid, base + "/.Trash/" + uid}) {
        for (const auto& entry : ReadTrash(volumeTrash).entries) {
            const std::string& path = entry.second;
            // A trashed path may be relative to the volume's top or absolute, so both forms are
            // checked. The added slash keeps a neighbour out: with fromTop_ "tmp/x", "tmp/x/f"
            // matches but "tmp/x1/f" does not. The check doesn't end the test body, so the
            // variables below are still restored.
            EXPECT_FALSE(path.compare(0, fromTop_.size() + 1, fromTop_ + "/") ==
                             0 ||
                         LeadsInside(temp.path(), path))
                << volumeTrash << " holds " << path;
        }
    }
    for (const auto& variable : saved_) {
        if (variable.second.empty()) {
            unsetenv(variable.first.c_str());
        } else {
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        }
    }
}

// Runs the callback with both output streams captured, leaving stderr in said and stdout in shown.
// It only tells the callback whether the folder is the test's own; the callback itself must stop
// after planning when it isn't. A nonzero plan for an outside folder fails the test.
int TrashFixture::Caught(const std::string& folder, const char* what,
                         const std::function<int(bool ownFolder)>& run) {
    int savedError = -1, savedOut = -1;
    // Text still buffered from before would otherwise be flushed into the capture file.
    fflush(stdout);
    Capture(2, temp / "stderr", &savedError);
    Capture(1, temp / "stdout", &savedOut);
    const bool ownFolder = LeadsInside(temp.path(), folder);
    const int planned = run(ownFolder);
    said = Capture(2, temp / "stderr", &savedError);
    shown = Capture(1, temp / "stdout", &savedOut);
    if (planned && !ownFolder) {
        ADD_FAILURE() << what << " accepted '" << folder
                      << "', outside the test's folder: nothing was run";
    }
    return planned;
}

// Plans and, for the test's own folder, runs. When the plan is refused or the folder lies outside,
// ran keeps its initial value; counts are taken in either case.
RunResult TrashFixture::Empty(const std::string& folder, int dryRun) {
    RunResult result;
    EmptyOptions options;
    options.dryRun = dryRun;
    Caught(folder, "the plan", [&](bool ownFolder) {
        // Built inside the callback, so whatever its construction and destruction print is
        // captured as well.
        Emptying run(folder, options);
        result.planned = run.Plan();
        // A folder outside the test's own gets its plan alone.
        const int goesOn = result.planned && ownFolder;
        // A dry run still calls Run after printing the plan, and ran is -1 if the printing returns
        // zero.
        if (goesOn && dryRun) {
            // As binit -n: the plan, then the status -y would give.
            result.ran = run.PrintPlan() ? run.Run() : -1;
        } else if (goesOn) {
            run.ReportKnownStays();
            result.ran = run.Run();
        }
        result.counts = run.Counts();
        return result.planned;
    });
    return result;
}

// Follows the same steps as Empty, except that a dry run only prints the plan and never calls Run.
UndoResult TrashFixture::UndoLast(const std::string& folder, int dryRun) {
    UndoResult result;
    UndoOptions options;
    options.dryRun = dryRun;
    Caught(folder, "the undo", [&](bool ownFolder) {
        Undo undo(folder, options);
        result.planned = undo.Plan();
        if (result.planned && ownFolder) {
            result.ran = dryRun ? undo.PrintPlan() : undo.Run();
        }
        result.when = undo.When();
        result.counts = undo.Counts();
        return result.planned;
    });
    return result;
}

// Gives one line per path, so comparing two snapshots shows any change of mode, size, modification
// time, link target or file text.
std::vector<std::string> SnapshotOf(const std::string& root) {
    std::vector<std::string> lines;
    // Taken by value, since the folder's trailing slash is removed from it below.
    for (std::string path : TreeOf(root)) {
        if (path.back() == '/') path.pop_back();
        const std::string full = root + "/" + path;
        struct stat about;
        if (lstat(full.c_str(), &about) != 0) {
            lines.push_back(path + " gone");
            continue;
        }
        std::string line = path + " mode=" + std::to_string(about.st_mode) +
                           " size=" + std::to_string(about.st_size) +
                           " mtime=" + std::to_string(about.st_mtim.tv_sec) +
                           "." + std::to_string(about.st_mtim.tv_nsec);
        if (S_ISLNK(about.st_mode)) {
            char target[4096];
            const ssize_t length =
                readlink(full.c_str(), target, sizeof target);
            // readlink writes no terminating null, so the length bounds the string; a failed call
            // gives an empty target.
            line += " ->" + std::string(target, length > 0 ? length : 0);
        } else if (S_ISREG(about.st_mode)) {
            line += " text=" + ReadFile(full);
        }
        lines.push_back(line);
    }
    return lines;
}
