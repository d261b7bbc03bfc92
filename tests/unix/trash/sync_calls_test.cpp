// The syncs of a request as the kernel receives them: the table's rows
// for the syncs replaced by recorders that make the real call, so that a
// sync counted but never made, made on a descriptor of anything but the
// trash, made after the rename it should precede, or made of the whole
// file system, fails. The file system's type is the one the table's
// fstatfs row gives, whatever the test's folder is on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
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

// One sync the kernel received: what it named, and when it began and
// ended (steps of one clock shared by every recorder).
struct Sync {
    SysCall call;
    FileId on;
    long began, ended;
    int result;
};

// What the replaced rows saw, on whichever thread called them. Each info
// file made is known by its inode from its creation on; `step` orders
// creations, writes, syncs and renames.
struct Watch {
    std::mutex lock;
    long step = 0;
    long fstatfsType = 0;                 // what fstatfs says the type is
    std::map<int, FileId> writing;        // info files open for writing
    std::map<FileId, std::string> infos;  // every info file made, by inode
    std::map<std::string, long> made, written;  // by name: their steps
    std::vector<Sync> syncs;
    struct Rename {
        FileId into;
        std::string name;
        long step;
    };
    std::vector<Rename> renames;
} watch;

bool IsInfoFile(const char* path) {
    const size_t size = strlen(path);
    return size > 10 && strcmp(path + size - 10, ".trashinfo") == 0;
}

long Step() {
    std::lock_guard<std::mutex> held(watch.lock);
    return ++watch.step;
}

int WatchedOpenat(int folder, const char* path, int flags, mode_t mode) {
    const int fd = SysCallType<SysOpenat>::real(folder, path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && IsInfoFile(path)) {
        const FileId id = IdOfFd(fd);
        std::lock_guard<std::mutex> held(watch.lock);
        watch.writing[fd] = id;
        watch.infos[id] = path;
        watch.made[path] = ++watch.step;
    }
    return fd;
}

ssize_t WatchedWrite(int fd, const void* data, size_t size) {
    const ssize_t wrote = SysCallType<SysWrite>::real(fd, data, size);
    std::lock_guard<std::mutex> held(watch.lock);
    auto open = watch.writing.find(fd);
    if (open != watch.writing.end()) {
        watch.written[watch.infos[open->second]] = ++watch.step;
    }
    return wrote;
}

int WatchedClose(int fd) {
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.writing.erase(fd);
    }
    return SysCallType<SysClose>::real(fd);
}

// A sync made by `real` on `fd`, recorded as `call`.
template <typename Real>
int Recorded(SysCall call, int fd, Real real) {
    const FileId on = IdOfFd(fd);
    const long began = Step();
    const int result = real();
    std::lock_guard<std::mutex> held(watch.lock);
    watch.syncs.push_back({call, on, began, ++watch.step, result});
    return result;
}

int WatchedSyncfs(int fd) {
    return Recorded(SysSyncfs, fd,
                    [fd] { return SysCallType<SysSyncfs>::real(fd); });
}

int WatchedFsync(int fd) {
    return Recorded(SysFsync, fd,
                    [fd] { return SysCallType<SysFsync>::real(fd); });
}

// fdatasyncs in flight at once, and the most there were. The first one
// waits up to a second for another to begin, so that syncs issued from
// several threads are seen at once however fast the disk answers.
std::atomic<int> inFlight{0}, mostInFlight{0};
std::atomic<bool> waited{false};

int WatchedFdatasync(int fd) {
    const int now = ++inFlight;
    int most = mostInFlight.load();
    while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
    }
    if (!waited.exchange(true)) {
        for (int tries = 0; tries < 1000 && inFlight.load() < 2; ++tries) {
            usleep(1000);
        }
    }
    const int result = Recorded(
        SysFdatasync, fd, [fd] { return SysCallType<SysFdatasync>::real(fd); });
    --inFlight;
    return result;
}

int WatchedSyncFileRange(int fd, off64_t from, off64_t size, unsigned flags) {
    return Recorded(SysSyncFileRange, fd, [=] {
        return SysCallType<SysSyncFileRange>::real(fd, from, size, flags);
    });
}

int WatchedFstatfs(int fd, struct statfs* about) {
    const int result = SysCallType<SysFstatfs>::real(fd, about);
    std::lock_guard<std::mutex> held(watch.lock);
    if (result == 0) about->f_type = watch.fstatfsType;
    return result;
}

int WatchedRenameat2(int from, const char* name, int to, const char* newName,
                     unsigned flags) {
    const FileId into = IdOfFd(to);
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.renames.push_back({into, newName, ++watch.step});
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
    // replaced by the recorders, fstatfs saying `type`.
    void Prepare(int count, long type) {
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
        watch.fstatfsType = type;
        watch.writing.clear();
        watch.infos.clear();
        watch.made.clear();
        watch.written.clear();
        watch.syncs.clear();
        watch.renames.clear();
        inFlight = mostInFlight = 0;
        waited = false;
        SysReplaceCall<SysOpenat>(WatchedOpenat);
        SysReplaceCall<SysWrite>(WatchedWrite);
        SysReplaceCall<SysClose>(WatchedClose);
        SysReplaceCall<SysSyncfs>(WatchedSyncfs);
        SysReplaceCall<SysFsync>(WatchedFsync);
        SysReplaceCall<SysFdatasync>(WatchedFdatasync);
        SysReplaceCall<SysSyncFileRange>(WatchedSyncFileRange);
        SysReplaceCall<SysFstatfs>(WatchedFstatfs);
        SysReplaceCall<SysRenameat2>(WatchedRenameat2);
    }

    std::string T;
};

// Every sync names an info file, info/ or files/ of the trash, none is a
// syncfs, and each entry is renamed into files/ only once its info file
// was fdatasynced after its write, and info/ fsynced after its creation,
// both finished. files/ and info/ are fsynced at the end, after the last
// rename. On a file system held in memory the syncs are made one after
// another; on any other, a batch's from several threads at once.
TEST_F(SyncCallsTest, EverySyncNamesTheTrashAndPrecedesTheRenamesItCovers) {
    const struct {
        const char* name;
        const char* pool;
        int entries;
        long type;
        bool threads;  // a batch's syncs made on more than one thread
    } cases[] = {
        {"one entry, journaled ext4", "1", 1, EXT4_SUPER_MAGIC, false},
        {"one thread, ext4", "1", 1000, EXT4_SUPER_MAGIC, true},
        {"one thread, xfs", "1", 1000, XFS_SUPER_MAGIC, true},
        {"one thread, btrfs", "1", 1000, BTRFS_SUPER_MAGIC, true},
        {"one thread, tmpfs", "1", 1000, TMPFS_MAGIC, false},
        {"a pool, ext4", "3,0", 3000, EXT4_SUPER_MAGIC, true},
        {"a pool, xfs", "3,0", 3000, XFS_SUPER_MAGIC, true},
    };
    for (const auto& c : cases) {
        setenv("BINIT_POOL", c.pool, 1);
        Prepare(c.entries, c.type);
        StopBatchClock();  // batches of many, however slow the machine
        const RunResult result = Empty(T);
        SysResetFaults();
        ASSERT_EQ(result.counts.went, static_cast<size_t>(c.entries))
            << c.name << ": " << said;
        EXPECT_EQ(result.ran, 1) << c.name;
        const FileId info = IdOfPath(trash + "/info");
        const FileId files = IdOfPath(trash + "/files");
        std::lock_guard<std::mutex> held(watch.lock);
        // What each sync named, and when each info file and info/ were
        // last made durable.
        std::map<std::string, std::vector<const Sync*>> fileSyncs;
        std::vector<const Sync*> infoSyncs;
        long lastFilesSync = 0, lastInfoSync = 0;
        for (const Sync& sync : watch.syncs) {
            EXPECT_EQ(sync.result, 0) << c.name;
            ASSERT_NE(sync.call, SysSyncfs) << c.name << ": a syncfs";
            auto known = watch.infos.find(sync.on);
            if (sync.call == SysFdatasync || sync.call == SysSyncFileRange) {
                ASSERT_TRUE(known != watch.infos.end())
                    << c.name << ": a sync of a file not an info file made";
                if (sync.call == SysFdatasync) {
                    fileSyncs[known->second].push_back(&sync);
                }
                continue;
            }
            ASSERT_EQ(sync.call, SysFsync) << c.name;
            ASSERT_TRUE(sync.on == info || sync.on == files)
                << c.name << ": an fsync of neither info/ nor files/";
            if (sync.on == info) {
                infoSyncs.push_back(&sync);
                lastInfoSync = sync.began;
            } else {
                lastFilesSync = sync.began;
            }
        }
        // Into files/, each after its own syncs.
        std::vector<std::string> uncovered;
        size_t renamed = 0;
        long lastRename = 0;
        for (const auto& rename : watch.renames) {
            if (rename.into != files) continue;
            ++renamed;
            lastRename = rename.step;
            const std::string infoName = rename.name + ".trashinfo";
            const long written = watch.written[infoName];
            const long made = watch.made[infoName];
            bool synced = false, named = false;
            for (const Sync* sync : fileSyncs[infoName]) {
                synced |= written && sync->began > written &&
                          sync->ended < rename.step;
            }
            for (const Sync* sync : infoSyncs) {
                named |=
                    made && sync->began > made && sync->ended < rename.step;
            }
            if (!synced || !named) uncovered.push_back(rename.name);
        }
        EXPECT_EQ(renamed, static_cast<size_t>(c.entries)) << c.name;
        EXPECT_TRUE(uncovered.empty())
            << c.name << ": " << uncovered.size() << " renamed before their "
            << "info files were durable, first "
            << (uncovered.empty() ? "" : uncovered.front());
        // Each info file fdatasynced once; files/ and info/ at the end.
        EXPECT_EQ(fileSyncs.size(), static_cast<size_t>(c.entries)) << c.name;
        EXPECT_GT(lastFilesSync, lastRename) << c.name;
        EXPECT_GT(lastInfoSync, lastRename) << c.name;
        EXPECT_EQ(mostInFlight.load() > 1, c.threads) << c.name;
    }
}

}  // namespace
