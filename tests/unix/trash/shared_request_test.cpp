// The runs of several folders sharing one TrashRequest, and the window of
// info files a request writes ahead of their renames, seen through the
// system-call table: its rows for openat, renameat2, unlinkat and fsync
// replaced by recorders that make the real call.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/move_batch.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the replaced rows saw, on whichever thread called them, in order.
struct Watch {
    std::mutex lock;
    std::vector<std::string> opened;  // paths opened from AT_FDCWD
    std::vector<char> steps;          // 'C' info file made, 'R' rename
    long ahead = 0;           // info files made whose entries have not moved
    long mostAhead = 0;       // the most at any moment
    FileId files;             // the home trash's files/
    int filesSyncs = 0;       // fsyncs of files/
    int filesSyncsEarly = 0;  // of them, before the request's Finish
    bool finishing = false;
    bool failLastSync = false;  // the fsync of files/ at the finish fails
    int stopAtRename = -1;      // the rename that asks for a stop, or -1
    int mountAtRename = -1;     // the rename after which to mount, or -1
    std::string mountOn;
    bool mounted = false;
    int renames = 0;
} watch;

int OpenatSeen(int folder, const char* path, int flags, mode_t mode) {
    const int fd = SysCallType<SysOpenat>::real(folder, path, flags, mode);
    std::lock_guard<std::mutex> held(watch.lock);
    if (folder == AT_FDCWD) watch.opened.push_back(path);
    if (fd >= 0 && (flags & O_CREAT) && EndsWith(path, ".trashinfo")) {
        watch.steps.push_back('C');
        watch.mostAhead = std::max(watch.mostAhead, ++watch.ahead);
    }
    return fd;
}

int Renameat2Seen(int from, const char* name, int to, const char* newName,
                  unsigned flags) {
    const int done =
        SysCallType<SysRenameat2>::real(from, name, to, newName, flags);
    std::lock_guard<std::mutex> held(watch.lock);
    if (done == 0) {
        watch.steps.push_back('R');
        --watch.ahead;
        if (++watch.renames == watch.stopAtRename) RequestStop(SIGINT);
        if (watch.renames == watch.mountAtRename) {
            watch.mounted = MountTmpfs(watch.mountOn);
        }
    }
    return done;
}

int UnlinkatSeen(int folder, const char* name, int flags) {
    const int done = SysCallType<SysUnlinkat>::real(folder, name, flags);
    std::lock_guard<std::mutex> held(watch.lock);
    if (done == 0 && EndsWith(name, ".trashinfo")) --watch.ahead;
    return done;
}

int FsyncSeen(int fd) {
    const FileId on = IdOfFd(fd);
    std::lock_guard<std::mutex> held(watch.lock);
    if (on == watch.files) {
        ++watch.filesSyncs;
        if (!watch.finishing) ++watch.filesSyncsEarly;
        if (watch.finishing && watch.failLastSync) {
            errno = EIO;
            return -1;
        }
    }
    return SysCallType<SysFsync>::real(fd);
}

class SharedRequestTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        unsetenv("BINIT_POOL");
        Arm();
    }
    void TearDown() override {
        unsetenv("BINIT_POOL");
        TrashFixture::TearDown();
    }

    // The home trash made, the watch started afresh and the recorders put
    // in the table's rows.
    void Arm() {
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        std::lock_guard<std::mutex> held(watch.lock);
        watch.opened.clear();
        watch.steps.clear();
        watch.ahead = watch.mostAhead = 0;
        watch.files = IdOfPath(trash + "/files");
        watch.filesSyncs = watch.filesSyncsEarly = 0;
        watch.finishing = false;
        watch.failLastSync = false;
        watch.stopAtRename = -1;
        watch.mountAtRename = -1;
        watch.mounted = false;
        watch.renames = 0;
        SysReplaceCall<SysOpenat>(OpenatSeen);
        SysReplaceCall<SysRenameat2>(Renameat2Seen);
        SysReplaceCall<SysUnlinkat>(UnlinkatSeen);
        SysReplaceCall<SysFsync>(FsyncSeen);
    }

    // `count` files in a new folder `path`.
    std::vector<std::string> MakeFiles(const std::string& path, int count) {
        MakeFolder(path);
        std::vector<std::string> names;
        for (int at = 0; at < count; ++at) {
            char name[32];
            snprintf(name, sizeof name, "f-%05d", at);
            MakeFile(path + "/" + name, name);
            names.push_back(name);
        }
        return names;
    }

    // Empties `folders` as binit -y does, as one request: each planned
    // first, then each run until one is stopped, then the request
    // finished. Returns what each
    // Plan and Run returned (Run -1 where the plan refused), and sets
    // `finished` to what Finish returned. Every folder must lie in the
    // test's own temporary folder: else nothing runs.
    std::vector<RunResult> EmptyTogether(
        const std::vector<std::string>& folders, int* finished) {
        std::vector<RunResult> results(folders.size());
        for (const std::string& folder : folders) {
            if (folder.compare(0, temp.path().size() + 1, temp.path() + "/") !=
                0) {
                ADD_FAILURE() << folder << " lies outside the test's folder";
                return results;
            }
        }
        TrashRequest request;
        std::vector<std::unique_ptr<Emptying>> runs;
        for (size_t at = 0; at < folders.size(); ++at) {
            runs.emplace_back(
                new Emptying(&request, folders[at], EmptyOptions()));
            results[at].planned = runs.back()->Plan();
            results[at].ran = -1;
            if (results[at].planned) request.Expect(runs.back().get());
        }
        for (size_t at = 0; at < folders.size(); ++at) {
            if (!results[at].planned) continue;
            runs[at]->ReportKnownStays();
            results[at].ran = runs[at]->Run();
            results[at].counts = runs[at]->Counts();
            // As binit does: a stop ends the command.
            if (results[at].counts.stoppedBy) break;
        }
        runs.clear();
        {
            std::lock_guard<std::mutex> held(watch.lock);
            watch.finishing = true;
        }
        *finished = request.Finish();
        SysResetFaults();
        return results;
    }
};

size_t Count(const std::vector<std::string>& paths, const std::string& path) {
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
}

// Two folders of one request: the home trash and the mount table are
// found and opened once, both folders' entries share a batch (every info
// file is written before the first rename), files/ is made durable once,
// when the request finishes, and everything went.
TEST_F(SharedRequestTest, TwoFoldersFindTheTrashOnceAndSyncItOnce) {
    const std::string A = temp / "A", B = temp / "B";
    MakeFiles(A, 3);
    MakeFiles(B, 2);
    int finished = 0;
    const std::vector<RunResult> results = EmptyTogether({A, B}, &finished);
    EXPECT_EQ(results[0].ran, 1);
    EXPECT_EQ(results[1].ran, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ReadTrash(trash).entries.size(), 5u);
    EXPECT_TRUE(ReadTrash(trash).withoutEntry.empty());
    EXPECT_EQ(TreeOf(A), std::vector<std::string>());
    EXPECT_EQ(TreeOf(B), std::vector<std::string>());
    std::lock_guard<std::mutex> held(watch.lock);
    // Once as the set began, once opened to take entries.
    EXPECT_EQ(Count(watch.opened, trash), 2u);
    EXPECT_EQ(Count(watch.opened, "/proc/self/mountinfo"), 1u);
    EXPECT_EQ(std::string(watch.steps.begin(), watch.steps.end()),
              "CCCCCRRRRR");
    EXPECT_EQ(watch.filesSyncs, 1);
    EXPECT_EQ(watch.filesSyncsEarly, 0);
}

// A mount made in the second folder while the first runs, after both were
// planned: the first folder's poll reads the mount table, and the second
// folder's run, whose stays came from the reading before, places them
// again before anything of it moves, so the folder holding the mount
// stays and the mount never goes to the trash.
TEST_F(SharedRequestTest, AMountMadeWhileAnEarlierFolderRunsIsFoundForALater) {
    const std::string A = temp / "A", B = temp / "B";
    if (!CanMountTmpfs(temp / "probe")) {
        GTEST_SKIP() << "mounting is not allowed here";
    }
    MakeFiles(A, 2);
    MakeFolder(B + "/sub/m");
    MakeFile(B + "/sub/f", "f");
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.mountAtRename = 1;
        watch.mountOn = B + "/sub/m";
    }
    int finished = 0;
    const std::vector<RunResult> results = EmptyTogether({A, B}, &finished);
    bool mounted = false;
    {
        std::lock_guard<std::mutex> held(watch.lock);
        mounted = watch.mounted;
    }
    ASSERT_TRUE(mounted);
    struct statx about;
    const bool stillThere =
        statx(AT_FDCWD, (B + "/sub/m").c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE,
              &about) == 0 &&
        (about.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(results[0].ran, 1);
    EXPECT_EQ(results[1].ran, 0);
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries.size(), 3u);  // A's two, and B/sub/f
    EXPECT_EQ(TreeOf(B), (std::vector<std::string>{"sub/", "sub/m/"}));
    Unmount(B + "/sub/m");
    Unmount(trash + "/files/sub/m");
}

// The last sync of the trash fails: every folder's run went, but the
// request's finish fails, naming the trash, so the command fails.
TEST_F(SharedRequestTest, AFailedLastSyncFailsTheRequestAndNamesTheTrash) {
    const std::string A = temp / "A", B = temp / "B";
    MakeFiles(A, 2);
    MakeFiles(B, 2);
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.failLastSync = true;
    }
    fflush(stderr);
    const int saved = dup(2);
    const std::string said = temp / "said";
    const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 2);
    close(out);
    int finished = 1;
    const std::vector<RunResult> results = EmptyTogether({A, B}, &finished);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(results[0].ran, 1);
    EXPECT_EQ(results[1].ran, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(ReadFile(said),
              "binit: cannot make the trash folder '" + trash +
                  "' durable: Input/output error; what went there may be "
                  "lost at a power cut\n");
}

// A folder refused in the middle of the command (a trash folder, found
// after the trashes were) stops neither the folders before it nor those
// after it, and the request still finishes.
TEST_F(SharedRequestTest, AFolderRefusedDoesNotStopTheOthers) {
    const std::string A = temp / "A", B = temp / "B";
    MakeFiles(A, 2);
    MakeFiles(B, 2);
    int finished = 0;
    const std::vector<RunResult> results =
        EmptyTogether({A, trash + "/files", temp / "missing", B}, &finished);
    EXPECT_EQ(results[0].ran, 1);
    EXPECT_EQ(results[1].planned, 0);
    EXPECT_EQ(results[2].planned, 0);
    EXPECT_EQ(results[3].ran, 1);
    EXPECT_EQ(finished, 1);
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries.size(), 4u);
    EXPECT_TRUE(contents.withoutEntry.empty());
    EXPECT_EQ(TreeOf(A), std::vector<std::string>());
    EXPECT_EQ(TreeOf(B), std::vector<std::string>());
    std::lock_guard<std::mutex> held(watch.lock);
    EXPECT_EQ(watch.filesSyncs, 1);
}

// A folder written ahead of its run that is stopped before its turn: its
// info files are removed when the request finishes, its entries in place.
TEST_F(SharedRequestTest, WhatWasWrittenAheadOfAStoppedRunIsRemoved) {
    const std::string A = temp / "A", B = temp / "B";
    MakeFiles(A, 3);
    const std::vector<std::string> left = MakeFiles(B, 3);
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.stopAtRename = 1;
    }
    int finished = 0;
    const std::vector<RunResult> results = EmptyTogether({A, B}, &finished);
    EXPECT_EQ(results[0].counts.stoppedBy, SIGINT);
    EXPECT_EQ(results[0].counts.went, 1u);
    EXPECT_EQ(finished, 1);
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries.size(), 1u);
    EXPECT_TRUE(contents.withoutEntry.empty()) << contents.withoutEntry[0];
    EXPECT_EQ(TreeOf(A).size(), 2u);
    EXPECT_EQ(TreeOf(B), left);
    std::lock_guard<std::mutex> held(watch.lock);
    EXPECT_EQ(watch.ahead, 0);
}

// However many entries and threads, no more than kWindow info files are
// ever written ahead of their renames; a stop in the middle of a batch
// removes those written and not moved, and nothing refers to nothing.
TEST_F(SharedRequestTest, NoMoreThanTheWindowIsWrittenAheadOfTheRenames) {
    const struct {
        const char* name;
        const char* pool;
        int stopAt;  // the rename that asks for a stop, or -1
    } cases[] = {{"one thread", "1", -1},
                 {"a pool", "3,0", -1},
                 {"one thread, stopped", "1", 700},
                 {"a pool, stopped", "3,0", 700}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(temp / "T");
        std::filesystem::remove_all(trash);
        Arm();
        // The window is counted, not timed: batches close by their count.
        StopBatchClock();
        setenv("BINIT_POOL", c.pool, 1);
        const std::string T = temp / "T";
        MakeFiles(T, 3000);
        {
            std::lock_guard<std::mutex> held(watch.lock);
            watch.stopAtRename = c.stopAt;
        }
        int finished = 0;
        const std::vector<RunResult> results = EmptyTogether({T}, &finished);
        const TrashContents contents = ReadTrash(trash);
        EXPECT_TRUE(contents.withoutEntry.empty()) << c.name;
        EXPECT_TRUE(contents.withoutInfo.empty()) << c.name;
        EXPECT_EQ(contents.entries.size() + TreeOf(T).size(), 3000u) << c.name;
        std::lock_guard<std::mutex> held(watch.lock);
        EXPECT_LE(watch.mostAhead, static_cast<long>(kWindow)) << c.name;
        // The window is used: the batches are not all of one entry.
        EXPECT_GT(watch.mostAhead, static_cast<long>(kFirstBatch)) << c.name;
        EXPECT_EQ(watch.ahead, 0) << c.name;
        if (c.stopAt < 0) {
            EXPECT_EQ(results[0].ran, 1) << c.name;
            EXPECT_EQ(contents.entries.size(), 3000u) << c.name;
        } else {
            EXPECT_EQ(results[0].counts.stoppedBy, SIGINT) << c.name;
            // What was in hand moved; nothing after the window did.
            EXPECT_GE(contents.entries.size(), static_cast<size_t>(c.stopAt))
                << c.name;
            EXPECT_LE(contents.entries.size(),
                      static_cast<size_t>(c.stopAt) + kWindow)
                << c.name;
        }
    }
}

}  // namespace
