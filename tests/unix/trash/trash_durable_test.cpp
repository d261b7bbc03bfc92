// Durability of a request: info files synced before their entries move,
// a sync that fails keeping its entries in place, the benchmark's switch,
// and info files that refer to nothing cleared where a name meets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/phantom.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_sync.h"

namespace {

class TrashDurableTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        unsetenv("BINIT_BENCH_NO_SYNC");
        // One thread, so that the batches and their syncs can be counted.
        setenv("BINIT_POOL", "1", 1);
        T = temp / "T";
    }

    // A flat folder of `count` files, f-00000 on; its entries in the order
    // the folder lists them.
    std::vector<std::string> MakeFlat(int count) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        for (int at = 0; at < count; ++at) {
            char name[16];
            snprintf(name, sizeof name, "f-%05d", at);
            MakeFile(T + "/" + name, name);
        }
        return DirectoryOrder(T);
    }

    std::string T;
};

// Each info file is one write: a rename is sound only when at least as
// many info files as renames so far were written before the latest fsync
// of info/ started (a batch's syncs begin with it, and the request waits
// for them before its renames).
int renamesBeforeTheirSync = 0;
int infoWrites = 0, coveredWrites = 0, renamesSeen = 0;
// The threads that wrote info files and that renamed entries.
std::set<std::thread::id> writers, renamers;
void WatchOrder(SysCall call) {
    if (call == SysWrite) {
        ++infoWrites;
        writers.insert(std::this_thread::get_id());
    }
    if (call == SysFsync) coveredWrites = infoWrites;
    if (call == SysRenameat2) {
        renamers.insert(std::this_thread::get_id());
        if (++renamesSeen > coveredWrites) ++renamesBeforeTheirSync;
    }
}

// One fsync of info/ a batch, batches of 64, 128, then 192: the number of
// those syncs tells a request's batches; each info file is fdatasynced
// once, and none is synced as part of the whole file system. No entry is
// renamed before a sync begun after its info file was written.
TEST_F(TrashDurableTest, InfoFilesAreSyncedInGrowingBatchesBeforeAnyRename) {
    const struct {
        int entries;
        int syncs;
    } cases[] = {{1, 1}, {64, 1}, {65, 2}, {192, 2}, {193, 3}, {1000, 7}};
    for (const auto& c : cases) {
        const std::vector<std::string> items = MakeFlat(c.entries);
        SysResetFaults();
        StopBatchClock();
        renamesBeforeTheirSync = infoWrites = coveredWrites = renamesSeen = 0;
        SysCallHook = WatchOrder;
        const RunResult result = Empty(T);
        const int fdatasyncs = SysCallTable[SysFdatasync].calls;
        const int renames = SysCallTable[SysRenameat2].calls;
        const int fsyncs = SysCallTable[SysFsync].calls;
        const int syncfs = SysCallTable[SysSyncfs].calls;
        SysResetFaults();
        EXPECT_EQ(result.counts.went, static_cast<size_t>(c.entries)) << said;
        EXPECT_EQ(fdatasyncs, c.entries) << c.entries;
        EXPECT_EQ(syncfs, 0) << c.entries;
        EXPECT_EQ(renames, c.entries);
        EXPECT_EQ(renamesBeforeTheirSync, 0) << c.entries;
        // info/ with each batch's info files, files/ and info/ at the end.
        EXPECT_EQ(fsyncs, c.syncs + 2) << c.entries;
        EXPECT_EQ(ReadTrash(trash).entries.size(),
                  static_cast<size_t>(c.entries));
    }
}

namespace {

// A clock on which each reading is 200 ms after the one before: a machine
// so slow that every batch outlives its time.
int SlowClock(clockid_t, struct timespec* now) {
    static long ticks = 0;
    ticks += 200;
    now->tv_sec = ticks / 1000;
    now->tv_nsec = (ticks % 1000) * 1000000;
    return 0;
}

}  // namespace

// A batch closes once its time is up, whatever it holds: on a clock where
// every look takes 200 ms, each of 10 entries is a batch of its own, its
// info file synced before it moves; on a stopped clock the 10 are one.
TEST_F(TrashDurableTest, ABatchClosesWhenItsTimeIsUp) {
    const struct {
        const char* name;
        bool slow;
        int syncs;  // fsyncs of info/ for the batches
    } cases[] = {{"slow clock", true, 10}, {"stopped clock", false, 1}};
    for (const auto& c : cases) {
        const std::vector<std::string> items = MakeFlat(10);
        setenv("BINIT_POOL", "1", 1);
        SysResetFaults();
        if (c.slow) {
            SysReplaceCall<SysClockGettime>(SlowClock);
        } else {
            StopBatchClock();
        }
        renamesBeforeTheirSync = infoWrites = coveredWrites = renamesSeen = 0;
        SysCallHook = WatchOrder;
        const RunResult result = Empty(T);
        const int fsyncs = SysCallTable[SysFsync].calls;
        SysResetFaults();
        EXPECT_EQ(result.counts.went, 10u) << c.name << ": " << said;
        EXPECT_EQ(renamesBeforeTheirSync, 0) << c.name;
        EXPECT_EQ(fsyncs, c.syncs + 2) << c.name;
        EXPECT_EQ(ReadTrash(trash).entries.size(), 10u) << c.name;
    }
}

// With a pool, the request's own thread renames the entries whose info
// files other threads wrote: still none before a sync begun after its
// info file was written, and a batch whose sync fails stays whole, its
// info files removed, while the batches before and after it go.
TEST_F(TrashDurableTest, InAPoolEveryRenameWaitsForItsSync) {
    const struct {
        const char* name;
        int failingSync;  // -1: none; else the syncs that succeed first
    } cases[] = {{"every sync succeeds", -1},
                 {"the first batch's fsync of info/ fails", 0},
                 {"the second batch's fsync of info/ fails", 1}};
    const int entries = 3000;
    for (const auto& c : cases) {
        const std::vector<std::string> items = MakeFlat(entries);
        setenv("BINIT_POOL", "3,0", 1);
        SysResetFaults();
        if (c.failingSync >= 0) {
            SysInjectFault(SysFsync, c.failingSync, 0, EIO);
        }
        renamesBeforeTheirSync = infoWrites = coveredWrites = renamesSeen = 0;
        writers.clear();
        renamers.clear();
        SysCallHook = WatchOrder;
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(renamesBeforeTheirSync, 0) << c.name;
        // One thread renamed, and only other threads wrote info files.
        EXPECT_EQ(renamers.size(), 1u) << c.name;
        EXPECT_FALSE(writers.empty()) << c.name;
        for (const std::thread::id& writer : writers) {
            EXPECT_EQ(renamers.count(writer), 0u) << c.name;
        }
        const TrashContents contents = ReadTrash(trash);
        EXPECT_EQ(contents.entries.size(), result.counts.went) << c.name;
        EXPECT_TRUE(contents.withoutEntry.empty()) << c.name;
        EXPECT_TRUE(contents.withoutInfo.empty()) << c.name;
        size_t inPlace = 0;
        for (const std::string& item : items) {
            inPlace += Exists(T + "/" + item);
        }
        EXPECT_EQ(inPlace + result.counts.went, static_cast<size_t>(entries))
            << c.name;
        if (c.failingSync < 0) {
            EXPECT_EQ(result.counts.went, static_cast<size_t>(entries)) << said;
            EXPECT_TRUE(result.ran) << c.name;
        } else {
            EXPECT_GT(inPlace, 0u) << c.name;
            EXPECT_GT(result.counts.went, 0u) << c.name;
            EXPECT_FALSE(result.ran) << c.name;
            EXPECT_NE(said.find("cannot make its info file durable: "
                                "Input/output error\n"),
                      std::string::npos)
                << c.name << ": " << said;
        }
    }
}

TEST_F(TrashDurableTest, TheBenchmarksSwitchTurnsEverySyncOff) {
    for (const char* value : {"1", "0", ""}) {
        const std::vector<std::string> items = MakeFlat(100);
        setenv("BINIT_BENCH_NO_SYNC", value, 1);
        SysResetFaults();
        StopBatchClock();
        const RunResult result = Empty(T);
        const int syncs = SysCallTable[SysSyncfs].calls +
                          SysCallTable[SysFsync].calls +
                          SysCallTable[SysFdatasync].calls +
                          SysCallTable[SysSyncFileRange].calls;
        SysResetFaults();
        EXPECT_EQ(result.counts.went, 100u) << value;
        EXPECT_TRUE(ReadTrash(trash).withoutEntry.empty());
        if (std::string(value) == "1") {
            EXPECT_EQ(syncs, 0);
        } else {
            // Each info file's writeback started and its fdatasync; two
            // batches, each an fsync of info/; files/ and info/ at the end.
            EXPECT_EQ(syncs, 100 + 100 + 2 + 2) << value;
        }
    }
}

// A failed fsync of info/ of a batch: none of its entries moves, none of
// their info files is left, the user is told why, and the request fails.
// The next batch is synced anew and goes. A failed fdatasync of one info
// file keeps its entry alone.
TEST_F(TrashDurableTest, ABatchWhoseSyncFailsStaysWithoutItsInfoFiles) {
    const struct {
        const char* name;
        SysCall call;
        int countdown;  // syncs that succeed first: batches that go
    } cases[] = {{"fsync of info/ of the first batch", SysFsync, 0},
                 {"fsync of info/ of the second batch", SysFsync, 1}};
    for (const auto& c : cases) {
        const std::vector<std::string> items = MakeFlat(100);
        SysResetFaults();
        StopBatchClock();
        SysInjectFault(c.call, c.countdown, 0, EIO);
        const RunResult result = Empty(T);
        const int renames = SysCallTable[SysRenameat2].calls;
        SysResetFaults();
        const size_t went = c.countdown ? 64 : 36;
        // The first batch is the first 64 the folder lists.
        EXPECT_EQ(result.counts.went, went) << c.name;
        EXPECT_EQ(renames, static_cast<int>(went)) << c.name;
        EXPECT_FALSE(result.ran) << c.name;
        const TrashContents contents = ReadTrash(trash);
        EXPECT_EQ(contents.entries.size(), went) << c.name;
        EXPECT_TRUE(contents.withoutEntry.empty()) << c.name;
        EXPECT_TRUE(contents.withoutInfo.empty()) << c.name;
        const std::string stays = c.countdown ? items[99] : items[0];
        EXPECT_TRUE(Exists(T + "/" + stays)) << c.name;
        EXPECT_NE(said.find("binit: cannot move '" + T + "/" + stays +
                            "' to the Trash: cannot make its info file "
                            "durable: Input/output error\n"),
                  std::string::npos)
            << c.name << ": " << said;
    }
}

// One info file's writeback or fdatasync fails: its entry alone stays,
// without its info file, named with the reason; the others of its batch
// go, and the request fails.
TEST_F(TrashDurableTest, AFailedSyncOfOneInfoFileKeepsItsEntryAlone) {
    const struct {
        const char* name;
        SysCall call;
        const char* reason;
    } cases[] = {
        {"its fdatasync", SysFdatasync,
         "cannot make its info file durable: Input/output error"},
        {"the start of its writeback", SysSyncFileRange,
         "the trash folder '%s' cannot take it: cannot write in its info/ "
         "folder: Input/output error"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> items = MakeFlat(100);
        SysResetFaults();
        SysInjectFault(c.call, 10, 0, EIO);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.counts.went, 99u) << c.name << ": " << said;
        EXPECT_FALSE(result.ran) << c.name;
        std::vector<std::string> inPlace;
        for (const std::string& item : items) {
            if (Exists(T + "/" + item)) inPlace.push_back(item);
        }
        ASSERT_EQ(inPlace.size(), 1u) << c.name;
        const TrashContents contents = ReadTrash(trash);
        EXPECT_EQ(contents.entries.size(), 99u) << c.name;
        EXPECT_TRUE(contents.withoutEntry.empty()) << c.name;
        EXPECT_TRUE(contents.withoutInfo.empty()) << c.name;
        std::string reason = c.reason;
        const size_t at = reason.find("%s");
        if (at != std::string::npos) reason.replace(at, 2, trash);
        EXPECT_NE(said.find("binit: cannot move '" + T + "/" + inPlace[0] +
                            "' to the Trash: " + reason + "\n"),
                  std::string::npos)
            << c.name << ": " << said;
    }
}

// The paths the process's descriptors are open on below `folder`.
std::vector<std::string> OpenBelow(const std::string& folder) {
    std::vector<std::string> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[4096];
        const ssize_t size =
            readlink(entry.path().c_str(), target, sizeof target - 1);
        if (size <= 0) continue;
        const std::string path(target, static_cast<size_t>(size));
        if (path.compare(0, folder.size() + 1, folder + "/") == 0) {
            open.push_back(path);
        }
    }
    return open;
}

// The info files held open from their writes to their syncs are all
// closed once the request ends, whether their entries went, stayed for a
// failed sync, or were given up.
TEST_F(TrashDurableTest, NoInfoFileIsLeftOpenWhateverBecameOfItsEntry) {
    const struct {
        const char* name;
        const char* pool;
        SysCall call;  // SysCallKinds: nothing fails
        int countdown;
    } cases[] = {
        {"every entry goes", "1", SysCallKinds, 0},
        {"every entry goes, in a pool", "3,0", SysCallKinds, 0},
        {"an info file's fdatasync fails", "1", SysFdatasync, 5},
        {"a batch's fsync of info/ fails", "1", SysFsync, 0},
        {"in a pool, a batch's fsync of info/ fails", "3,0", SysFsync, 1},
        {"a rename fails", "1", SysRenameat2, 3},
    };
    for (const auto& c : cases) {
        MakeFlat(300);
        setenv("BINIT_POOL", c.pool, 1);
        SysResetFaults();
        if (c.call != SysCallKinds) SysInjectFault(c.call, c.countdown, 0, EIO);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.ran, c.call == SysCallKinds) << c.name << ": " << said;
        EXPECT_GT(result.counts.went, 0u) << c.name;
        EXPECT_EQ(OpenBelow(trash), std::vector<std::string>()) << c.name;
    }
}

// The renames made, but files/ or info/ cannot be made durable at the
// end: the entries are in the trash, and the request does not say they
// are there for good.
TEST_F(TrashDurableTest, AFailedSyncAtTheEndFailsTheRequest) {
    for (const int countdown : {1, 2}) {  // files/, then info/
        const std::vector<std::string> items = MakeFlat(3);
        SysResetFaults();
        StopBatchClock();  // one batch: the end syncs are the 2nd and 3rd
        SysInjectFault(SysFsync, countdown, 0, EIO);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.counts.went, 3u);
        EXPECT_FALSE(result.ran) << countdown;
        EXPECT_EQ(ReadTrash(trash).entries.size(), 3u);
        EXPECT_NE(said.find("binit: cannot make the trash folder '" + trash +
                            "' durable: Input/output error; what went there "
                            "may be lost at a power cut\n"),
                  std::string::npos)
            << said;
    }
}

// Sets the modification time of `path` `seconds` back from now.
void Age(const std::string& path, int seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path;
}

// An info file at the name the entry `a` takes first, before the request:
// cleared and its name reused only when it refers to nothing and is old.
TEST_F(TrashDurableTest, AnOldInfoFileWithNoEntryIsClearedAndItsNameReused) {
    const std::string stale = "[Trash Info]\nPath=/gone\n";
    const struct {
        const char* name;
        const char* kind;  // "file", "empty", "nul" or "folder"
        int age;
        bool entryInFiles;
        bool cleared;
    } cases[] = {
        {"an old phantom", "file", kPhantomAge + 5, false, true},
        {"an old empty one, as a power cut leaves", "empty", 3600, false, true},
        {"an old NUL-filled one", "nul", 3600, false, true},
        {"a young one: its entry may be on its way", "file", 60, false, false},
        {"just under the age", "file", kPhantomAge - 5, false, false},
        {"an old one whose entry is in files/", "file", 3600, true, false},
        {"a folder, not an info file", "folder", 3600, false, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        MakeFile(T + "/a", "a");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        const std::string info = trash + "/info/a.trashinfo";
        const std::string kind = c.kind;
        if (kind == "folder") {
            MakeFolder(info);
        } else {
            MakeFile(info, kind == "empty" ? ""
                           : kind == "nul" ? std::string(40, '\0')
                                           : stale);
        }
        if (c.entryInFiles) MakeFile(trash + "/files/a", "theirs");
        Age(info, c.age);
        const RunResult result = Empty(T);
        EXPECT_EQ(result.counts.went, 1u) << c.name << ": " << said;
        EXPECT_FALSE(Exists(T + "/a")) << c.name;
        const TrashContents contents = ReadTrash(trash);
        const std::string took = c.cleared ? "a" : "a.2";
        ASSERT_EQ(contents.entries.count(took), 1u) << c.name;
        EXPECT_EQ(contents.entries.at(took), T + "/a") << c.name;
        EXPECT_EQ(ReadFile(trash + "/files/" + took), "a") << c.name;
        if (!c.cleared && kind == "file") {
            EXPECT_EQ(ReadFile(info), stale) << c.name;  // as it was
        }
        if (c.entryInFiles) {
            EXPECT_EQ(ReadFile(trash + "/files/a"), "theirs") << c.name;
        }
        // Nothing set aside on the way is left.
        size_t infos = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(trash + "/info")) {
            (void)entry;
            ++infos;
        }
        EXPECT_EQ(infos, c.cleared ? 1u : 2u) << c.name;
    }
}

// A phantom found while a name is searched for, with more names of it
// taken: the one phantom among them is cleared, the live ones stay.
TEST_F(TrashDurableTest, OnlyThePhantomAmongTakenNamesIsCleared) {
    MakeFolder(T);
    MakeFile(T + "/a", "a");
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    const std::string text = "[Trash Info]\nPath=/x\n";
    // a: in files/ with its info file; a.2: a phantom; a.3: in files/.
    MakeFile(trash + "/files/a", "1");
    MakeFile(trash + "/info/a.trashinfo", text);
    MakeFile(trash + "/info/a.2.trashinfo", text);
    MakeFile(trash + "/files/a.3", "3");
    MakeFile(trash + "/info/a.3.trashinfo", text);
    for (const char* name : {"a", "a.2", "a.3"}) {
        Age(trash + "/info/" + name + ".trashinfo", 3600);
    }
    const RunResult result = Empty(T);
    EXPECT_EQ(result.counts.went, 1u) << said;
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries.at("a.2"), T + "/a");
    EXPECT_EQ(ReadFile(trash + "/info/a.trashinfo"), text);
    EXPECT_EQ(ReadFile(trash + "/info/a.3.trashinfo"), text);
    EXPECT_EQ(ReadFile(trash + "/files/a"), "1");
    EXPECT_TRUE(contents.withoutEntry.empty());
}

}  // namespace

// The steps a driver calls, on a trash folder of the test's own.
class PendingMoveTest : public TrashDurableTest {
  protected:
    void SetUp() override {
        TrashDurableTest::SetUp();
        MakeFolder(T);
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        dir.path = trash;
        dir.usable = 1;
        dir.filesFd = open((trash + "/files").c_str(), O_RDONLY | O_DIRECTORY);
        dir.infoFd = open((trash + "/info").c_str(), O_RDONLY | O_DIRECTORY);
        folder = open(T.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir.filesFd, 0);
        ASSERT_GE(dir.infoFd, 0);
        ASSERT_GE(folder, 0);
    }
    void TearDown() override {
        close(dir.filesFd);
        close(dir.infoFd);
        close(folder);
        TrashDurableTest::TearDown();
    }

    TrashDir dir;
    int folder = -1;
};

// Prepared, made durable, committed: each info file fdatasynced and
// info/ fsynced once for the batch, and each entry under the name its
// info file took.
TEST_F(PendingMoveTest, ABatchIsSyncedOnceAndEachEntryTakesItsName) {
    std::vector<PendingMove> moves(3);
    std::string reason;
    for (int at = 0; at < 3; ++at) {
        const std::string name = "e" + std::to_string(at);
        MakeFile(T + "/" + name, name);
        ASSERT_TRUE(PrepareMove(&dir, name, T + "/" + name,
                                "2026-01-01T00:00:00", &moves[at], &reason))
            << reason;
    }
    // Only prepared: nothing has moved, the info files are there.
    EXPECT_TRUE(Exists(T + "/e0"));
    EXPECT_TRUE(Exists(trash + "/info/e0.trashinfo"));
    ASSERT_TRUE(MakeInfoDurable(moves.data(), moves.size(), &reason));
    EXPECT_EQ(SysCallTable[SysFdatasync].calls, 3);
    EXPECT_EQ(SysCallTable[SysFsync].calls, 1);
    EXPECT_EQ(SysCallTable[SysSyncfs].calls, 0);
    for (PendingMove& move : moves) {
        int error = 0;
        EXPECT_TRUE(CommitMove(&move, folder, &error, &reason)) << reason;
    }
    EXPECT_EQ(ReadTrash(trash).entries.size(), 3u);
    EXPECT_FALSE(Exists(T + "/e2"));
}

// An info file the move no longer holds open (more were written than the
// open-file limit lets a request hold) is opened by name for its sync.
TEST_F(PendingMoveTest, AnInfoFileNotHeldOpenIsSyncedByItsName) {
    MakeFile(T + "/a", "a");
    PendingMove move;
    std::string reason;
    ASSERT_TRUE(PrepareMove(&dir, "a", T + "/a", "2026-01-01T00:00:00", &move,
                            &reason));
    ASSERT_GE(move.infoFile, 0);
    ASSERT_TRUE(CloseInfoFile(&move));
    EXPECT_EQ(move.infoFile, -1);
    const int opens = SysCallTable[SysOpenat].calls;
    const int closes = SysCallTable[SysClose].calls;
    ASSERT_TRUE(MakeInfoDurable(&move, 1, &reason)) << reason;
    EXPECT_EQ(SysCallTable[SysOpenat].calls, opens + 1);
    EXPECT_EQ(SysCallTable[SysClose].calls, closes + 1);
    EXPECT_EQ(SysCallTable[SysFdatasync].calls, 1);
    int error = 0;
    ASSERT_TRUE(CommitMove(&move, folder, &error, &reason)) << reason;
    EXPECT_EQ(ReadTrash(trash).entries.at("a"), T + "/a");
}

// A commit without a durable info file moves nothing.
TEST_F(PendingMoveTest, ACommitBeforeTheSyncMovesNothing) {
    MakeFile(T + "/a", "a");
    PendingMove move;
    std::string reason;
    ASSERT_TRUE(PrepareMove(&dir, "a", T + "/a", "2026-01-01T00:00:00", &move,
                            &reason));
    int error = 0;
    EXPECT_FALSE(CommitMove(&move, folder, &error, &reason));
    EXPECT_TRUE(Exists(T + "/a"));
    EXPECT_FALSE(Exists(trash + "/info/a.trashinfo"));
}

// Its name taken in files/ between the sync and the rename: the next name
// is prepared and synced alone, and the first info file removed.
TEST_F(PendingMoveTest, ANameTakenInFilesBeforeTheRenameIsPreparedAgain) {
    MakeFile(T + "/a", "a");
    PendingMove move;
    std::string reason;
    ASSERT_TRUE(PrepareMove(&dir, "a", T + "/a", "2026-01-01T00:00:00", &move,
                            &reason));
    ASSERT_TRUE(MakeInfoDurable(&move, 1, &reason));
    MakeFile(trash + "/files/a", "someone else's");
    int error = 0;
    ASSERT_TRUE(CommitMove(&move, folder, &error, &reason)) << reason;
    EXPECT_EQ(SysCallTable[SysFdatasync].calls, 2);
    EXPECT_EQ(ReadFile(trash + "/files/a"), "someone else's");
    EXPECT_EQ(ReadFile(trash + "/files/a.2"), "a");
    EXPECT_FALSE(Exists(trash + "/info/a.trashinfo"));
    EXPECT_EQ(ReadTrash(trash).entries.at("a.2"), T + "/a");
}

// A move that waited nearly as long as a phantom's age: its info file is
// made anew and synced before the rename, so that no other request can
// have taken the old one for a phantom.
TEST_F(PendingMoveTest, AMoveThatWaitedTooLongWritesItsInfoFileAgain) {
    MakeFile(T + "/a", "a");
    PendingMove move;
    std::string reason;
    ASSERT_TRUE(PrepareMove(&dir, "a", T + "/a", "2026-01-01T00:00:00", &move,
                            &reason));
    ASSERT_TRUE(MakeInfoDurable(&move, 1, &reason));
    const int opens = SysCallTable[SysOpenat].calls;
    move.madeAt.tv_sec -= kPhantomAge - kCommitMargin;
    int error = 0;
    ASSERT_TRUE(CommitMove(&move, folder, &error, &reason)) << reason;
    EXPECT_EQ(SysCallTable[SysFdatasync].calls, 2);
    EXPECT_EQ(SysCallTable[SysOpenat].calls, opens + 1);  // made anew
    EXPECT_EQ(ReadTrash(trash).entries.at("a"), T + "/a");
}

// Abandoning removes the info file made, never one put at its name since.
TEST_F(PendingMoveTest, AbandonRemovesOnlyItsOwnInfoFile) {
    for (const bool replaced : {false, true}) {
        MakeFile(T + "/a", "a");
        PendingMove move;
        std::string reason;
        ASSERT_TRUE(PrepareMove(&dir, "a", T + "/a", "2026-01-01T00:00:00",
                                &move, &reason));
        if (replaced) {
            // Taken for a phantom once old, and its name reused since: the
            // new file may have the same inode number.
            unlink((trash + "/info/a.trashinfo").c_str());
            MakeFile(trash + "/info/a.trashinfo", "another request's");
            Age(trash + "/info/a.trashinfo", -1);
        }
        AbandonMove(&move);
        EXPECT_EQ(Exists(trash + "/info/a.trashinfo"), replaced);
        EXPECT_TRUE(Exists(T + "/a"));
        unlink((trash + "/info/a.trashinfo").c_str());
        dir.nextAttempt.clear();
    }
}

// MoveToTrash, the three steps for one entry: a failed sync leaves the
// entry in place without its info file.
TEST_F(PendingMoveTest, MoveToTrashSyncsBeforeItRenames) {
    for (const bool fails : {false, true}) {
        MakeFile(T + "/a", "a");
        SysResetFaults();
        if (fails) SysInjectFault(SysFdatasync, 0, 0, EIO);
        int error = 0;
        std::string reason, movedAs;
        const int moved =
            MoveToTrash(&dir, folder, "a", T + "/a", "2026-01-01T00:00:00",
                        &error, &reason, &movedAs);
        const int renames = SysCallTable[SysRenameat2].calls;
        SysResetFaults();
        EXPECT_EQ(moved, !fails);
        EXPECT_EQ(renames, fails ? 0 : 1);
        EXPECT_EQ(Exists(T + "/a"), fails);
        EXPECT_EQ(Exists(trash + "/info/a.trashinfo"), !fails);
        if (fails) {
            EXPECT_EQ(reason,
                      "cannot make its info file durable: Input/output error");
        }
        std::filesystem::remove_all(trash + "/files/a");
        std::filesystem::remove_all(trash + "/info/a.trashinfo");
        dir.nextAttempt.clear();
    }
}
