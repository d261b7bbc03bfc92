// The entries the pool leaves to the request's own thread, moved there one
// at a time after the pool is done (here: their info file could not be
// made for want of descriptors): the look at the mount table before their
// rename, the move back of a mount made under them as they went, the
// climb back to their folder, and entries that vanish on the way.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::map<std::string, std::string> Entries;
typedef std::vector<std::string> Paths;

// The test's script, run before each system call of the request.
std::function<void(SysCall)> script;
void RunScript(SysCall call) {
    if (script) script(call);
}

// True when one of the process's descriptors is open on `folder`; false
// too when `folder` or /proc/self/fd cannot be read.
bool IsOpen(const std::string& folder) {
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return false;
    const std::string path = resolved;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return false;
    bool open = false;
    while (const struct dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 &&
            std::string(target, static_cast<size_t>(size)) == path) {
            open = true;
        }
    }
    closedir(fds);
    return open;
}

// The mount points below `path` in this process's mount table, deepest
// first; none when the table cannot be read.
Paths MountsBelow(const std::string& path) {
    char resolved[PATH_MAX];
    const std::string folder =
        realpath(path.c_str(), resolved) ? resolved : path;
    Paths found;
    const std::string table = ReadFile("/proc/self/mountinfo");
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        // The fifth field is the mount point.
        size_t field = 0;
        for (int skip = 0; skip < 4 && field != std::string::npos; ++skip) {
            field = line.find(' ', field);
            if (field != std::string::npos) ++field;
        }
        if (field == std::string::npos) continue;
        const std::string point =
            line.substr(field, line.find(' ', field) - field);
        if (point.compare(0, folder.size() + 1, folder + "/") == 0) {
            found.push_back(point);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const std::string& one, const std::string& other) {
                  return one.size() > other.size();
              });
    return found;
}

// A file name that the listing of a folder gives after its folder `first`,
// found in a scratch folder below `base` where the file is made first, as
// the tests make them: the order is the file system's (a hash on ext4, the
// newest first on tmpfs). Empty, the test failing, when none is found.
std::string NameListedAfter(const std::string& base, const std::string& first) {
    const std::string scratch = base + "/order";
    std::string found;
    for (int tried = 0; found.empty() && tried < 10000; ++tried) {
        const std::string name = "x" + std::to_string(tried);
        MakeFolder(scratch);
        MakeFile(scratch + "/" + name);
        MakeFolder(scratch + "/" + first);
        const Paths order = DirectoryOrder(scratch);
        if (std::find(order.begin(), order.end(), first) <
            std::find(order.begin(), order.end(), name)) {
            found = name;
        }
        std::filesystem::remove_all(scratch);
    }
    EXPECT_FALSE(found.empty());
    return found;
}

class RetryPathTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        script = nullptr;
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
    }
    void TearDown() override {
        SysResetFaults();
        script = nullptr;
        // Wherever a mount went, it goes before the folders are removed.
        for (const std::string& mount : MountsBelow(temp.path())) {
            Unmount(mount);
        }
        TrashFixture::TearDown();
    }

    // Where mounting is allowed here: a tmpfs made and removed at once,
    // before the request.
    bool MountingAllowed() {
        const std::string probe = temp / "probe-mount";
        MakeFolder(probe);
        if (!MountTmpfs(probe)) return false;
        Unmount(probe);
        rmdir(probe.c_str());
        return true;
    }

    // Fails the first info file the request makes, as an open that finds
    // no descriptor left (EMFILE): its entry is left to the request's own
    // thread. Returns 1 when this call was that open.
    int LeaveFirstEntry(SysCall call) {
        if (left || call != SysOpenat || !IsOpen(trash + "/info")) return 0;
        left = true;
        SysInjectFault(SysOpenat, 0, 0, EMFILE);
        return 1;
    }

    // Runs the request with `step` before each of its system calls.
    RunResult EmptyWith(const std::string& folder,
                        const std::function<void(SysCall)>& step) {
        left = false;
        script = step;
        SysCallHook = RunScript;
        const RunResult result = Empty(folder);
        SysCallHook = nullptr;
        script = nullptr;
        return result;
    }

    bool left = false;
};

// The entry left to the request's own thread is looked at again against
// the mount table before it moves: a mount made under it by then keeps it
// in place, unrenamed, and it gives up what it holds one level down. A
// mount made under it as it is renamed is found after the rename, and the
// entry is put back. Each with one thread and with a pool.
TEST_F(RetryPathTest, AMountUnderAnEntryMovedLaterKeepsIt) {
    if (!MountingAllowed()) GTEST_SKIP() << "mounting is not allowed here";
    const std::string T = temp / "T";
    const struct {
        const char* name;
        // The mount is made as the entry is left to the request's own
        // thread, or at the first call of this kind after.
        bool atLeave;
        SysCall mountAt;
        int renames;      // made in all
        std::string why;  // the entry stays
    } cases[] = {
        {"made before its poll", true, SysOpenat, 1, "it holds a mount point"},
        {"made as it is renamed", false, SysRenameat2, 3,
         "it holds a mount point, made as it was moved"},
    };
    for (const auto& c : cases) {
        for (const char* pool : {"1", "3,0"}) {
            const std::string label = std::string(c.name) + ", pool " + pool;
            setenv("BINIT_POOL", pool, 1);
            MakeFolder(T + "/x");
            MakeFile(T + "/x/f", "f");
            MakeFolder(T + "/x/m");
            bool mounted = false;
            const RunResult result = EmptyWith(T, [&](SysCall call) {
                const bool leaving = LeaveFirstEntry(call);
                if (!left || mounted || (c.atLeave && !leaving) ||
                    call != c.mountAt) {
                    return;
                }
                mounted = MountTmpfs(T + "/x/m");
            });
            const int renames = SysCallTable[SysRenameat2].calls;
            SysResetFaults();
            ASSERT_TRUE(mounted) << label;
            EXPECT_EQ(result.ran, 0) << label;
            EXPECT_EQ(renames, c.renames) << label;
            EXPECT_EQ(said, "binit: '" + T + "/x' stays: " + c.why +
                                "\nbinit: '" + T +
                                "/x/m' stays: it is a mount point\n" +
                                Summary(1, 1))
                << label;
            EXPECT_EQ(MountsBelow(temp.path()), Paths{T + "/x/m"}) << label;
            EXPECT_EQ(TreeOf(T), (Paths{"x/", "x/m/"})) << label;
            const TrashContents contents = ReadTrash(trash);
            EXPECT_EQ(contents.entries, (Entries{{"f", T + "/x/f"}})) << label;
            EXPECT_TRUE(contents.withoutInfo.empty()) << label;
            EXPECT_TRUE(contents.withoutEntry.empty()) << label;
            Unmount(T + "/x/m");
            std::filesystem::remove_all(T);
            std::filesystem::remove_all(trash + "/files/f");
            std::filesystem::remove_all(trash + "/info/f.trashinfo");
        }
    }
}

// An entry gone while it is planned, or by the time of its rename in the
// pool or on the request's own thread, is neither moved nor said to stay,
// and does not fail the request.
TEST_F(RetryPathTest, AnEntryThatVanishesCountsAsVanished) {
    const std::string T = temp / "T";
    const std::string away = temp / "away";
    const struct {
        const char* name;
        SysCall at;         // the entry leaves before this call
        bool afterListing;  // ... once its folder was listed
        bool afterLeft;     // ... once it was left to the request's thread
    } cases[] = {
        {"while it is planned", SysStatx, true, false},
        {"before its rename in the pool", SysRenameat2, false, false},
        {"before its rename on the request's own thread", SysRenameat2, false,
         true},
    };
    for (const auto& c : cases) {
        for (const char* pool : {"1", "3,0"}) {
            const std::string label = std::string(c.name) + ", pool " + pool;
            setenv("BINIT_POOL", pool, 1);
            MakeFolder(T + "/x");
            MakeFile(T + "/x/f", "f");
            bool listed = false, gone = false;
            const RunResult result = EmptyWith(T, [&](SysCall call) {
                if (c.afterLeft && LeaveFirstEntry(call)) return;
                if (call == SysReaddir) listed = true;
                if (gone || call != c.at || (c.afterListing && !listed) ||
                    (c.afterLeft && !left)) {
                    return;
                }
                gone = rename((T + "/x").c_str(), away.c_str()) == 0;
            });
            SysResetFaults();
            ASSERT_TRUE(gone) << label;
            EXPECT_EQ(result.ran, 1) << label;
            EXPECT_EQ(said, "") << label;
            EXPECT_EQ(result.counts.went, 0u) << label;
            EXPECT_EQ(result.counts.vanished, 1u) << label;
            EXPECT_EQ(result.counts.stayed, 0u) << label;
            EXPECT_EQ(TreeOf(T), Paths{}) << label;
            EXPECT_EQ(ReadFile(away + "/f"), "f") << label;
            EXPECT_EQ(TreeOf(trash), (Paths{"files/", "info/"})) << label;
            std::filesystem::remove_all(away);
        }
    }
}

// Swaps the folder `folder` for a link to itself: the folder moved to
// `away`, a link to it put in its place. False when either step fails.
bool SwapForLink(const std::string& folder, const std::string& away) {
    return rename(folder.c_str(), away.c_str()) == 0 &&
           symlink(away.c_str(), folder.c_str()) == 0;
}

// A folder swapped for a link to itself just before it is opened to be
// listed is not listed through the link, where its inode is still the one
// planned: nothing in it moves from where it went. Opened by the plan (it
// holds the home trash) and by the request's own thread (its own rename
// failed).
TEST_F(RetryPathTest, AFolderSwappedForALinkToItselfIsNotListed) {
    const std::string T = temp / "T";
    const std::string away = temp / "away";
    const struct {
        const char* name;
        bool holdsTrash;
        std::string said;
    } cases[] = {
        {"planned", true,
         "binit: '" + T +
             "/x' stays: it is no longer the folder that was listed: nothing "
             "in it moves\n" +
             Summary(0, 1)},
        {"split after its rename failed", false,
         "binit: cannot move '" + T +
             "/x' to the Trash: the file system cannot move it whole\n" +
             Summary(0, 1)},
    };
    for (const auto& c : cases) {
        for (const char* pool : {"1", "3,0"}) {
            const std::string label = std::string(c.name) + ", pool " + pool;
            setenv("BINIT_POOL", pool, 1);
            MakeFolder(T + "/x");
            MakeFile(T + "/x/f", "f");
            std::string used = trash;
            if (c.holdsTrash) {
                setenv("XDG_DATA_HOME", (T + "/x/data").c_str(), 1);
                used = T + "/x/data/Trash";
                MakeFolder(used + "/files");
                MakeFolder(used + "/info");
            } else {
                SysInjectFault(SysRenameat2, 0, 0, EXDEV);
            }
            // The open that follows the last look at the folder.
            bool listed = false, looked = false, swapped = false;
            const RunResult result = EmptyWith(T, [&](SysCall call) {
                if (call == SysReaddir) listed = true;
                if (c.holdsTrash ? listed && call == SysStatx
                                 : call == SysRenameat2) {
                    looked = true;
                }
                if (looked && !swapped && call == SysOpenat) {
                    swapped = SwapForLink(T + "/x", away);
                }
            });
            SysResetFaults();
            unsetenv("XDG_DATA_HOME");
            ASSERT_TRUE(swapped) << label;
            EXPECT_EQ(result.ran, 0) << label;
            EXPECT_EQ(said, c.said) << label;
            EXPECT_EQ(result.counts.went, 0u) << label;
            EXPECT_EQ(ReadFile(away + "/f"), "f") << label;
            EXPECT_EQ(ReadTrash(trash).entries, Entries{}) << label;
            EXPECT_EQ(ReadTrash(away + "/data/Trash").entries, Entries{})
                << label;
            std::filesystem::remove_all(away);
            std::filesystem::remove_all(T);
        }
    }
}

// Deeper than the folders kept open, the way back up to a folder goes
// through "..": when the folder below it moved meanwhile, ".." leads
// elsewhere, and the folder is reached again from the target, taken only
// when it is still the folder planned. What the pool left of it to the
// request's own thread moves after that climb, and is never taken from
// where ".." led nor from a folder put in its place.
TEST_F(RetryPathTest, AnEntryMovedAfterAClimbIsTakenFromItsOwnFolder) {
    const std::string T = temp / "T";
    const std::string elsewhere = temp / "elsewhere";
    const std::string aside = temp / "aside";
    const std::string after = NameListedAfter(temp.path(), "l5");
    const std::string l4 = T + "/l1/l2/l3/l4";
    const struct {
        const char* name;
        bool replaced;  // the folder itself is put aside, another in its place
    } cases[] = {{"its folder stayed", false},
                 {"its folder was replaced", true}};
    for (const auto& c : cases) {
        setenv("BINIT_POOL", "1", 1);
        std::string level = T;
        Paths levels;
        for (int i = 1; i <= 8; ++i) {
            level += "/l" + std::to_string(i);
            MakeFolder(level);
            levels.push_back(level);
            // The file first, and the folder below after it, so that the
            // listing gives them as NameListedAfter found.
            if (i == 4) MakeFile(level + "/" + after, "planned");
        }
        MakeFile(level + "/g", "g");
        // The home trash at the bottom keeps every level on the chain.
        const std::string data = level + "/data";
        levels.push_back(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        trash = data + "/Trash";
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFolder(elsewhere);
        MakeFolder(temp / "impostor");
        MakeFile(elsewhere + "/" + after, "bait");
        MakeFile(temp / "impostor/" + after, "impostor");
        // Four levels kept open: l4 and l5 are left through "..". Run in a
        // child, as a hard limit cannot always be raised again.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit small = {16, 16};
            if (setrlimit(RLIMIT_NOFILE, &small) != 0) _exit(99);
            bool moved = false;
            // Once g went, from the bottom: l5 moves elsewhere (and the
            // trash with it), and l4 is perhaps replaced.
            const RunResult result = EmptyWith(T, [&](SysCall call) {
                if (LeaveFirstEntry(call) || moved || call != SysOpenat ||
                    Exists(level + "/g")) {
                    return;
                }
                moved = rename((l4 + "/l5").c_str(),
                               (elsewhere + "/l5").c_str()) == 0;
                if (c.replaced) {
                    moved =
                        moved && rename(l4.c_str(), aside.c_str()) == 0 &&
                        rename((temp / "impostor").c_str(), l4.c_str()) == 0;
                }
            });
            _exit((left ? 1 : 0) | (moved ? 2 : 0) | (result.ran == 1 ? 4 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        unsetenv("XDG_DATA_HOME");
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": status " << status;
        const int code = WEXITSTATUS(status);
        said = ReadFile(temp / "stderr");
        // Every level holds the trash, said before the run.
        std::string expected;
        for (const std::string& folder : levels) {
            expected +=
                "binit: '" + folder + "' stays: it holds a trash folder\n";
        }
        expected += "binit: '" + data + "/Trash' stays: it is a trash folder\n";
        if (c.replaced) {
            expected += "binit: '" + l4 +
                        "' stays: it moved while the request ran: nothing "
                        "more in it moves\n" +
                        Summary(1, 0);
        }
        EXPECT_EQ(said, expected) << c.name;
        ASSERT_TRUE(code & 1) << c.name << ": nothing was left: " << code;
        ASSERT_TRUE(code & 2) << c.name << ": nothing moved: " << code;
        const std::string movedTrash = elsewhere + "/l5/l6/l7/l8/data/Trash";
        const std::string from = T + "/l1/l2/l3/l4/l5/l6/l7/l8";
        Entries went = {{"g", from + "/g"}};
        if (!c.replaced) went[after] = l4 + "/" + after;
        EXPECT_EQ(ReadTrash(movedTrash).entries, went) << c.name;
        EXPECT_EQ(ReadFile(elsewhere + "/" + after), "bait") << c.name;
        if (c.replaced) {
            EXPECT_EQ(ReadFile(l4 + "/" + after), "impostor") << c.name;
            EXPECT_EQ(ReadFile(aside + "/" + after), "planned") << c.name;
            EXPECT_FALSE(code & 4) << c.name;
        } else {
            EXPECT_EQ(ReadFile(movedTrash + "/files/" + after), "planned")
                << c.name;
            EXPECT_TRUE(code & 4) << c.name;
        }
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove_all(aside);
        std::filesystem::remove_all(temp / "impostor");
    }
}

}  // namespace
