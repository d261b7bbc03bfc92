// The syncs of a request as the kernel receives them: the table's rows
// for syncfs and fsync replaced by recorders that make the real call, so
// that a sync counted but never made, made on a descriptor of anything
// but the trash, or made after the rename it should precede, fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::pair<dev_t, ino_t> Id;

Id IdOfFd(int fd) {
    struct stat about;
    if (fstat(fd, &about) != 0) return {0, 0};
    return {about.st_dev, about.st_ino};
}

Id IdOfPath(const std::string& path) {
    struct stat about;
    if (lstat(path.c_str(), &about) != 0) return {0, 0};
    return {about.st_dev, about.st_ino};
}

// One sync the kernel received, and the file or folder it named.
struct Sync {
    SysCall call;
    Id on;
};

// One rename into a folder, and whether its info file had been closed
// before a syncfs that, with an fsync of info/ after it, had finished.
struct Rename {
    Id into;
    std::string name;
    bool covered;
};

// What the replaced rows saw, on whichever thread called them. Each info
// file written is known by its descriptor from its creation to its close;
// `step` orders the closes and the syncs.
struct Watch {
    std::mutex lock;
    long step = 0;
    std::map<int, std::string> writing;  // info files open, by descriptor
    std::map<std::string, long> closed;  // info files, by name: their close
    long syncfsDone = -1;  // when the last syncfs that succeeded began
    long covered = -1;     // info files closed before this step are durable
    std::vector<Sync> syncs;
    std::vector<Rename> renames;
} watch;

bool IsInfoFile(const char* path) {
    const size_t size = strlen(path);
    return size > 10 && strcmp(path + size - 10, ".trashinfo") == 0;
}

int WatchedOpenat(int folder, const char* path, int flags, mode_t mode) {
    const int fd = SysCallType<SysOpenat>::real(folder, path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && IsInfoFile(path)) {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.writing[fd] = path;
    }
    return fd;
}

int WatchedClose(int fd) {
    {
        std::lock_guard<std::mutex> held(watch.lock);
        auto open = watch.writing.find(fd);
        if (open != watch.writing.end()) {
            watch.closed[open->second] = ++watch.step;
            watch.writing.erase(open);
        }
    }
    return SysCallType<SysClose>::real(fd);
}

int WatchedSyncfs(int fd) {
    const Id on = IdOfFd(fd);
    long began;
    {
        std::lock_guard<std::mutex> held(watch.lock);
        began = ++watch.step;
    }
    const int result = SysCallType<SysSyncfs>::real(fd);
    std::lock_guard<std::mutex> held(watch.lock);
    watch.syncs.push_back({SysSyncfs, on});
    if (result == 0) watch.syncfsDone = began;
    return result;
}

int WatchedFsync(int fd) {
    const Id on = IdOfFd(fd);
    long syncfsDone;
    {
        std::lock_guard<std::mutex> held(watch.lock);
        syncfsDone = watch.syncfsDone;
    }
    const int result = SysCallType<SysFsync>::real(fd);
    std::lock_guard<std::mutex> held(watch.lock);
    watch.syncs.push_back({SysFsync, on});
    // Which folder it names is checked after the run: info/ is the one
    // whose fsync makes the names of its info files durable.
    if (result == 0) watch.covered = std::max(watch.covered, syncfsDone);
    return result;
}

int WatchedRenameat2(int from, const char* name, int to, const char* newName,
                     unsigned flags) {
    const Id into = IdOfFd(to);
    {
        std::lock_guard<std::mutex> held(watch.lock);
        auto info = watch.closed.find(std::string(newName) + ".trashinfo");
        watch.renames.push_back(
            {into, newName,
             info != watch.closed.end() && info->second < watch.covered});
    }
    return SysCallType<SysRenameat2>::real(from, name, to, newName, flags);
}

class SyncCallsTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        unsetenv("BINIT_BENCH_NO_SYNC");
        T = temp / "T";
    }

    // A fresh flat folder of `count` files, the trash gone, and the rows
    // replaced by the recorders.
    void Prepare(int count) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        for (int at = 0; at < count; ++at) {
            char name[16];
            snprintf(name, sizeof name, "f-%05d", at);
            MakeFile(T + "/" + name, name);
        }
        SysResetFaults();
        std::lock_guard<std::mutex> held(watch.lock);
        watch.step = 0;
        watch.writing.clear();
        watch.closed.clear();
        watch.syncfsDone = watch.covered = -1;
        watch.syncs.clear();
        watch.renames.clear();
        SysReplaceCall<SysOpenat>(WatchedOpenat);
        SysReplaceCall<SysClose>(WatchedClose);
        SysReplaceCall<SysSyncfs>(WatchedSyncfs);
        SysReplaceCall<SysFsync>(WatchedFsync);
        SysReplaceCall<SysRenameat2>(WatchedRenameat2);
    }

    std::string T;
};

// Every sync is made, on the trash: a syncfs and an fsync of info/ for
// each batch, each before any entry of the batch is renamed; files/ and
// info/ fsynced at the end. On one thread the batches are 64, 128, then 192
// entries; in a pool they are what was written while the one before
// synced.
TEST_F(SyncCallsTest, EverySyncIsMadeOnTheTrashBeforeTheRenamesItCovers) {
    const struct {
        const char* name;
        const char* pool;
        int entries;
        int batches;  // -1: as the pool's threads run
    } cases[] = {{"one entry", "1", 1, 1},
                 {"one thread", "1", 1000, 7},
                 {"a pool", "3,0", 3000, -1}};
    for (const auto& c : cases) {
        setenv("BINIT_POOL", c.pool, 1);
        Prepare(c.entries);
        const RunResult result = Empty(T);
        SysResetFaults();
        ASSERT_EQ(result.counts.went, static_cast<size_t>(c.entries))
            << c.name << ": " << said;
        EXPECT_EQ(result.ran, 1) << c.name;
        const Id info = IdOfPath(trash + "/info");
        const Id files = IdOfPath(trash + "/files");
        std::lock_guard<std::mutex> held(watch.lock);
        // Into files/, each after its info file was durable.
        std::vector<std::string> uncovered;
        size_t renamed = 0;
        for (const Rename& rename : watch.renames) {
            if (rename.into != files) continue;
            ++renamed;
            if (!rename.covered) uncovered.push_back(rename.name);
        }
        EXPECT_EQ(renamed, static_cast<size_t>(c.entries)) << c.name;
        EXPECT_TRUE(uncovered.empty())
            << c.name << ": " << uncovered.size() << " renamed before their "
            << "info files were durable, first "
            << (uncovered.empty() ? "" : uncovered.front());
        // Each batch a syncfs through info/, then an fsync of info/; the
        // end files/, then info/.
        const std::vector<Sync>& syncs = watch.syncs;
        ASSERT_GE(syncs.size(), 4u) << c.name;
        const size_t batches = (syncs.size() - 2) / 2;
        if (c.batches >= 0) {
            EXPECT_EQ(batches, static_cast<size_t>(c.batches)) << c.name;
        }
        EXPECT_EQ(syncs.size(), 2 * batches + 2) << c.name;
        for (size_t at = 0; at < syncs.size(); ++at) {
            const bool end = at + 2 >= syncs.size();
            const SysCall call = !end && at % 2 == 0 ? SysSyncfs : SysFsync;
            const Id on = end && at + 2 == syncs.size() ? files : info;
            EXPECT_EQ(syncs[at].call, call) << c.name << ": sync " << at;
            EXPECT_TRUE(syncs[at].on == on) << c.name << ": sync " << at;
        }
    }
}

}  // namespace
