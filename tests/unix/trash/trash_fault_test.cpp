// One folder's run with its system calls failing, each made by the
// system-call table: whatever fails, every entry is in place or in files/
// with exactly one info file, and nothing else is left; a folder that
// cannot be looked into stays alone; statx refused, the mount table
// unreadable, a signal, and small open-file limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::map<std::string, std::string> Entries;
typedef std::vector<std::string> Paths;

std::string Stays(const std::string& path, const std::string& why) {
    return "binit: '" + path + "' stays: " + why + "\n";
}

std::string Refusal(const std::string& path, const std::string& why) {
    return "binit: cannot move '" + path + "' to the Trash: " + why + "\n";
}

// Where `name` comes in the listing of `folder`.
int PositionOf(const std::string& folder, const std::string& name) {
    const Paths order = DirectoryOrder(folder);
    return static_cast<int>(std::find(order.begin(), order.end(), name) -
                            order.begin());
}

// The calls of each kind the system-call table counted since the last
// SysResetFaults, indexed by SysCall.
std::vector<int> CallsCounted() {
    std::vector<int> calls(SysCallKinds);
    for (int kind = 0; kind < SysCallKinds; ++kind) {
        calls[kind] = SysCallTable[kind].calls;
    }
    return calls;
}

// Calls `each` once for every call that `calls` counts, kind by kind and
// each kind's in order, with its kind, the calls of that kind before it,
// and a label naming it ("openat failing after 2").
template <typename Each>
void ForEachCall(const std::vector<int>& calls, Each each) {
    for (int kind = 0; kind < SysCallKinds; ++kind) {
        for (int countdown = 0; countdown < calls[kind]; ++countdown) {
            each(static_cast<SysCall>(kind), countdown,
                 std::string(SysCallTable[kind].name) + " failing after " +
                     std::to_string(countdown));
        }
    }
}

class TrashFaultTest : public TrashFixture {
  protected:
    // Each original entry is either in place or in the trash, once, and
    // the trash holds nothing without its info file.
    void ExpectConsistent(const std::vector<std::string>& originals,
                          const std::string& label) {
        const TrashContents contents = ReadTrash(trash);
        EXPECT_TRUE(contents.withoutInfo.empty()) << label;
        EXPECT_TRUE(contents.withoutEntry.empty()) << label;
        for (const std::string& path : originals) {
            int places = Exists(path) ? 1 : 0;
            for (const auto& entry : contents.entries) {
                const std::string& from = entry.second;
                if (path == from || (path.size() > from.size() &&
                                     path.compare(0, from.size(), from) == 0 &&
                                     path[from.size()] == '/')) {
                    places += Exists(trash + "/files/" + entry.first +
                                     path.substr(from.size()));
                }
            }
            EXPECT_EQ(places, 1) << label << ": " << path;
        }
    }
    // Every path below `root`, in full.
    std::vector<std::string> Originals(const std::string& root) {
        std::vector<std::string> paths;
        for (std::string path : TreeOf(root)) {
            if (path.back() == '/') path.pop_back();
            paths.push_back(root + "/" + path);
        }
        return paths;
    }
};

TEST_F(TrashFaultTest, EveryFailureLeavesTreeAndTrashConsistent) {
    const std::string T = temp / "T";
    const struct {
        const char* name;
        SysCall call;
        int persist, error;
        Paths left;          // of T, afterwards
        std::string reason;  // in the refusal of T/a
    } cases[] = {
        {"no RENAME_NOREPLACE, once", SysRenameat2, 0, EINVAL, {}, ""},
        {"no RENAME_NOREPLACE at all", SysRenameat2, 1, ENOSYS, {}, ""},
        {"the rename fails after the info file",
         SysRenameat2,
         0,
         EIO,
         {"a"},
         "Input/output error"},
        // Entry and trash on one mount: the file system itself refuses.
        {"a rename the file system cannot make",
         SysRenameat2,
         0,
         EXDEV,
         {"a"},
         "the file system cannot move it whole"},
        {"the info file's write fails",
         SysWrite,
         0,
         ENOSPC,
         {"a"},
         "the trash folder '" + trash +
             "' cannot take it: cannot write in its info/ folder: no space "
             "left on its device"},
        {"the fallback rename fails too",
         SysRenameat,
         1,
         EIO,
         {"S/", "S/b", "a"},
         "Input/output error"},
    };
    // One thread, whatever the build's pool: threads that write info
    // files at once take the failing write in no set order. The sweep
    // below fails each call with the pool as it is.
    setenv("BINIT_POOL", "1", 1);
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/S");
        MakeFile(T + "/S/b", "b");
        MakeFile(T + "/a", "a");
        const std::vector<std::string> originals = Originals(T);
        SysResetFaults();
        // Each entry makes one rename and one write: a's turn is its
        // place in the listing.
        SysInjectFault(c.call, c.persist ? 0 : PositionOf(T, "a"), c.persist,
                       c.error);
        if (c.call == SysRenameat) SysInjectFault(SysRenameat2, 0, 1, EINVAL);
        const RunResult result = Empty(T);
        SysResetFaults();
        ExpectConsistent(originals, c.name);
        EXPECT_EQ(TreeOf(T), c.left) << c.name;
        EXPECT_EQ(result.ran, c.left.empty()) << c.name;
        std::string expected;
        if (!c.reason.empty()) {
            for (const std::string& name : DirectoryOrder(temp / "T")) {
                if (name == "a") expected += Refusal(T + "/a", c.reason);
                if (name == "S" && c.call == SysRenameat) {
                    expected += Refusal(T + "/S", c.reason);
                }
            }
            const size_t stay = c.call == SysRenameat ? 2 : 1;
            expected += Summary(2 - stay, stay);
        }
        EXPECT_EQ(said, expected) << c.name;
    }
}

// A folder whose own rename is refused, but that can be written, gives up
// what it holds one level down, said once.
TEST_F(TrashFaultTest, FolderWhoseRenameFailsGivesUpWhatItHolds) {
    const struct {
        int error;
        std::string reason;
    } cases[] = {{EXDEV, "the file system cannot move it whole"},
                 {EACCES, strerror(EACCES)},
                 {EPERM, strerror(EPERM)},
                 {EBUSY, "it is in use as a mount point"}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(temp / "T");
        std::filesystem::remove_all(trash);
        const std::string T = temp / "T";
        MakeFolder(T + "/S/inner");
        MakeFile(T + "/S/b");
        MakeFile(T + "/S/inner/c");
        const std::vector<std::string> originals = Originals(T);
        // S is the first rename; what it holds follows.
        SysInjectFault(SysRenameat2, 0, 0, c.error);
        const RunResult result = Empty(T);
        SysResetFaults();
        ExpectConsistent(originals, strerror(c.error));
        EXPECT_EQ(TreeOf(T), Paths{"S/"}) << c.error;
        EXPECT_EQ(result.counts.went, 2u) << c.error;
        EXPECT_EQ(result.ran, 0) << c.error;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{"b", T + "/S/b"}, {"inner", T + "/S/inner"}}))
            << c.error;
        EXPECT_EQ(said, Refusal(T + "/S", c.reason) + Summary(2, 1)) << c.error;
    }
}

// Every call the run makes, made to fail once, each in its turn: the tree
// and the trash are consistent after every one. S holds the home trash,
// so that folders are looked into and opened on the way down too.
TEST_F(TrashFaultTest, AnySingleFailureLeavesTreeAndTrashConsistent) {
    const std::string T = temp / "T";
    setenv("XDG_DATA_HOME", (T + "/S/data").c_str(), 1);
    trash = T + "/S/data/Trash";
    auto make = [&] {
        std::filesystem::remove_all(T);
        MakeFolder(T + "/S/inner");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/S/inner/c", "c");
        MakeFile(T + "/S/b", "b");
        MakeFile(T + "/a", "a");
    };
    make();
    std::vector<std::string> originals;
    for (const std::string& path : Originals(T)) {
        if (path.compare(0, trash.size(), trash) != 0) {
            originals.push_back(path);
        }
    }
    const RunResult clean = Empty(T);
    ASSERT_EQ(clean.ran, 1) << said;
    ASSERT_EQ(ReadTrash(trash).entries.size(), 3u) << said;
    const std::vector<int> calls = CallsCounted();
    ForEachCall(calls,
                [&](SysCall kind, int countdown, const std::string& label) {
                    make();
                    SysResetFaults();
                    SysInjectFault(kind, countdown, 0, EIO);
                    Empty(T);
                    SysResetFaults();
                    ExpectConsistent(originals, label);
                });
    EXPECT_GT(calls[SysOpenat], 0);
    EXPECT_GT(calls[SysClose], 0);
    EXPECT_GT(calls[SysWrite], 0);
    EXPECT_GT(calls[SysReaddir], 0);
    EXPECT_GT(calls[SysPoll], 0);
    EXPECT_GT(calls[SysSyncFileRange], 0);
    EXPECT_GT(calls[SysFdatasync], 0);
    EXPECT_GT(calls[SysFsync], 0);
}

// The calls a run makes, in order, when the hook below records them.
std::vector<SysCall> recorded;
void Record(SysCall call) {
    recorded.push_back(call);
}

// How many calls of `kind` come before position `at` of `recorded`.
int CountBefore(SysCall kind, size_t at) {
    return static_cast<int>(
        std::count(recorded.begin(), recorded.begin() + at, kind));
}

// Position of the `nth` (from 1) call of `kind` in `recorded`.
size_t NthCall(SysCall kind, int nth) {
    for (size_t at = 0; at < recorded.size(); ++at) {
        if (recorded[at] == kind && --nth == 0) return at;
    }
    return recorded.size();
}

// A folder that must be looked into (it holds the home trash) but cannot
// be opened or listed stays, named with the reason; every other entry
// still goes.
TEST_F(TrashFaultTest, AFolderThatCannotBeListedStaysAlone) {
    const std::string T = temp / "T";
    setenv("XDG_DATA_HOME", (T + "/closed/data").c_str(), 1);
    trash = T + "/closed/data/Trash";
    auto make = [&] {
        std::filesystem::remove_all(T);
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/a");
        MakeFile(T + "/d");
        MakeFolder(T + "/open/in");
        MakeFile(T + "/closed/x");
    };
    make();
    // Where the listing of `closed` begins: the second listing of the
    // plan, after the target's.
    recorded.clear();
    SysCallHook = Record;
    Empty(T, 1);
    SysResetFaults();
    const size_t second = NthCall(SysFdopendir, 2);
    ASSERT_LT(second, recorded.size());
    // Descend's openat, then ReadListing's own openat of ".", then
    // fdopendir.
    const int openats = CountBefore(SysOpenat, second);
    const struct {
        const char* name;
        SysCall call;
        int countdown, error;
        std::string reason;
    } cases[] = {
        {"the folder cannot be opened", SysOpenat, openats - 2, EACCES,
         "cannot open it: Permission denied: nothing in it moves"},
        {"the folder cannot be read", SysReaddir,
         CountBefore(SysReaddir, second), EIO,
         "cannot list it: Input/output error"},
    };
    for (const auto& c : cases) {
        make();
        SysInjectFault(c.call, c.countdown, 0, c.error);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(
            TreeOf(T),
            (Paths{"closed/", "closed/data/", "closed/data/Trash/",
                   "closed/data/Trash/files/", "closed/data/Trash/files/a",
                   "closed/data/Trash/files/d", "closed/data/Trash/files/open/",
                   "closed/data/Trash/files/open/in/",
                   "closed/data/Trash/info/",
                   "closed/data/Trash/info/a.trashinfo",
                   "closed/data/Trash/info/d.trashinfo",
                   "closed/data/Trash/info/open.trashinfo", "closed/x"}))
            << c.name;
        EXPECT_EQ(
            ReadTrash(trash).entries,
            (Entries{{"a", T + "/a"}, {"d", T + "/d"}, {"open", T + "/open"}}))
            << c.name;
        EXPECT_EQ(result.counts.went, 3u) << c.name;
        EXPECT_EQ(result.ran, 0) << c.name;
        EXPECT_EQ(said, Stays(T + "/closed", c.reason) + Summary(3, 1))
            << c.name;
    }
}

// A read-only folder (a module cache: every folder 0555) cannot be moved,
// and nothing in it can leave it: it stays with one line, known before the
// question. Run as an unprivileged user in a child, as root may write
// anywhere.
TEST_F(TrashFaultTest, AReadOnlyFolderStaysWithOneLine) {
    const uid_t nobody = 65534;
    const std::string T = temp / "T";
    MakeFolder(T + "/cache/mod@v1/sub");
    MakeFile(T + "/cache/mod@v1/go.mod");
    MakeFile(T + "/cache/mod@v1/sub/x.go");
    MakeFile(T + "/a");
    for (const std::string& path :
         {temp.path(), home, T, T + "/cache", T + "/cache/mod@v1",
          T + "/cache/mod@v1/sub", T + "/cache/mod@v1/go.mod",
          T + "/cache/mod@v1/sub/x.go", T + "/a"}) {
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0) << path;
    }
    for (const std::string& path :
         {T + "/cache", T + "/cache/mod@v1", T + "/cache/mod@v1/sub"}) {
        chmod(path.c_str(), 0555);
    }
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            _exit(3);
        }
        const RunResult result = Empty(T);
        const int fd = open((temp / "child-said").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, said.data(), said.size()) < 0) _exit(4);
        close(fd);
        _exit(result.planned && !result.ran && result.counts.went == 1 &&
                      result.counts.stayed == 1
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0) << ReadFile(temp / "child-said");
    EXPECT_EQ(ReadFile(temp / "child-said"),
              "binit: '" + T +
                  "/cache' stays: it cannot be written to, so nothing in it "
                  "can leave it\n" +
                  Summary(1, 1));
    EXPECT_EQ(TreeOf(T),
              (Paths{"cache/", "cache/mod@v1/", "cache/mod@v1/go.mod",
                     "cache/mod@v1/sub/", "cache/mod@v1/sub/x.go"}));
    EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"a", T + "/a"}}));
    for (const std::string& path :
         {T + "/cache", T + "/cache/mod@v1", T + "/cache/mod@v1/sub"}) {
        chmod(path.c_str(), 0755);
    }
}

// statx missing (kernels before 4.11) or refused (seccomp filters): fstat
// and the mount table serve, for every folder.
TEST_F(TrashFaultTest, WithoutStatxTheFolderIsStillEmptied) {
    const std::string T = temp / "T";
    for (const int error : {ENOSYS, EPERM}) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/S/inner");
        MakeFile(T + "/S/inner/c");
        MakeFile(T + "/a");
        MakeLink("a", T + "/L");
        SysInjectFault(SysStatx, 0, 1, error);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.ran, 1) << error << said;
        EXPECT_EQ(said, "") << error;
        EXPECT_EQ(result.counts.folders, 1u) << error;
        EXPECT_EQ(result.counts.files, 2u) << error;
        EXPECT_EQ(TreeOf(T), Paths{}) << error;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{"S", T + "/S"}, {"a", T + "/a"}, {"L", T + "/L"}}))
            << error;
    }
}

// An entry gone between the plan and its turn (another run took it) is
// neither moved nor said to stay, and does not fail the run.
TEST_F(TrashFaultTest, AnEntryThatVanishedIsNotStaying) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S");
    MakeFile(T + "/S/b");
    MakeFile(T + "/a");
    MakeFile(T + "/gone");
    int savedError = dup(2);
    const int out = open((temp / "said").c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(out, 2);
    close(out);
    ASSERT_TRUE(LeadsInside(temp.path(), T)) << T;
    Emptying run(T, EmptyOptions());
    const int planned = run.Plan();
    unlink((T + "/gone").c_str());
    const int ran = run.Run();
    dup2(savedError, 2);
    close(savedError);
    ASSERT_EQ(planned, 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ReadFile(temp / "said"), "");
    EXPECT_EQ(run.Counts().went, 2u);
    EXPECT_EQ(run.Counts().vanished, 1u);
    EXPECT_EQ(run.Counts().stayed, 0u);
    EXPECT_EQ(TreeOf(T), Paths{});
    EXPECT_EQ(ReadTrash(trash).entries,
              (Entries{{"S", T + "/S"}, {"a", T + "/a"}}));
}

// SIGINT raised as the second rename is made: that entry is finished, the
// run stops, and says so.
int renamesSeen = 0;
void InterruptAtTheSecondRename(SysCall call) {
    if (call == SysRenameat2 && ++renamesSeen == 2) raise(SIGINT);
}

TEST_F(TrashFaultTest, ASignalStopsTheRunAfterTheEntryInHand) {
    const std::string T = temp / "T";
    // One thread: exactly the entry in hand. Three: each thread finishes
    // its own, and nothing is in two places or lost.
    for (const char* threads : {"1", "3,0"}) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        for (int n = 0; n < 40; ++n) MakeFile(T + "/f" + std::to_string(n));
        const Paths order = DirectoryOrder(T);
        setenv("BINIT_POOL", threads, 1);
        renamesSeen = 0;
        SysCallHook = InterruptAtTheSecondRename;
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.counts.stoppedBy, SIGINT) << threads;
        EXPECT_EQ(result.ran, 0) << threads;
        const TrashContents contents = ReadTrash(trash);
        EXPECT_TRUE(contents.withoutInfo.empty()) << threads;
        EXPECT_TRUE(contents.withoutEntry.empty()) << threads;
        const size_t went = result.counts.went;
        EXPECT_EQ(contents.entries.size(), went) << threads;
        EXPECT_EQ(TreeOf(T).size() + went, order.size()) << threads;
        if (std::string(threads) == "1") {
            EXPECT_EQ(went, 2u);
            EXPECT_EQ(contents.entries,
                      (Entries{{order[0], T + "/" + order[0]},
                               {order[1], T + "/" + order[1]}}));
        } else {
            EXPECT_GE(went, 2u);
            EXPECT_LE(went, 4u);
        }
        // What the stop left is counted apart from what stays.
        const std::string summary = Summary(went, 0);
        EXPECT_EQ(said, "binit: stopped by SIGINT\n" +
                            summary.substr(0, summary.size() - 1) + "; " +
                            std::to_string(order.size() - went) +
                            " entries not taken: the run was stopped\n")
            << threads;
    }
}

// Folders at every depth, the bottom one holding the home trash: each is
// looked into, more levels than stay open, and what follows each folder in
// its parent's listing is moved after climbing back to it through "..".
// A file name that the listing gives after a folder "d", found in a
// scratch folder below `base`, each made in the order MakeDeepTree makes
// them: the order is the file system's (a hash on ext4, the newest first
// on tmpfs), the same in every folder.
std::string NameAfterD(const std::string& base) {
    const std::string scratch = base + "/order";
    std::string found;
    for (int tried = 0; found.empty() && tried < 10000; ++tried) {
        const std::string name = "z" + std::to_string(tried);
        MakeFolder(scratch);
        MakeFile(scratch + "/" + name);
        MakeFolder(scratch + "/d");
        const Paths order = DirectoryOrder(scratch);
        if (std::find(order.begin(), order.end(), "d") <
            std::find(order.begin(), order.end(), name)) {
            found = name;
        }
        std::filesystem::remove_all(scratch);
    }
    EXPECT_FALSE(found.empty());
    return found;
}

// Folders "d" at every depth, and in each folder two files: one the
// listing gives after the folder, so that it is moved after the climb
// back. Returns the bottom folder; `files` gets how many files were made.
std::string MakeDeepTree(const std::string& T, int depth, size_t* files) {
    const std::string after = NameAfterD(ParentPath(T));
    std::string deep = T;
    MakeFolder(T);
    for (int level = 1; level <= depth; ++level) {
        MakeFile(deep + "/a");
        MakeFile(deep + "/" + after);
        deep += "/d";
        MakeFolder(deep);
    }
    *files = 2 * static_cast<size_t>(depth);
    return deep;
}

// The files left below `T`, the trash folder `trash` left out.
size_t FilesLeft(const std::string& T, const std::string& trash) {
    size_t left = 0;
    for (const std::string& path : TreeOf(T)) {
        left += path.back() != '/' &&
                (T + "/" + path).compare(0, trash.size() + 1, trash + "/") != 0;
    }
    return left;
}

// A tree deeper than the levels kept open, which must be entered to its
// bottom, under a small open-file limit: soft only, which the run raises,
// or hard, which it works within. Run in a child, as a hard limit cannot
// be raised again.
TEST_F(TrashFaultTest, DeepTreeUnderASmallOpenFileLimit) {
    const std::string T = temp / "T";
    const int kDepth = 300;
    const struct {
        const char* name;
        rlim_t soft, hard;
    } cases[] = {{"soft 128", 128, 0}, {"hard 128", 128, 128}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        size_t files = 0;
        const std::string deep = MakeDeepTree(T, kDepth, &files);
        setenv("XDG_DATA_HOME", deep.c_str(), 1);
        trash = deep + "/Trash";
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = c.soft;
            if (c.hard) limit.rlim_max = c.hard;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
            const RunResult result = Empty(T);
            struct rlimit after;
            getrlimit(RLIMIT_NOFILE, &after);
            const bool emptied = result.ran == 1 &&
                                 result.counts.went == files &&
                                 after.rlim_cur == c.soft;
            if (!emptied)
                fprintf(stderr, "%s",
                        said.substr(said.size() > 1500 ? said.size() - 1500 : 0)
                            .c_str());
            _exit(emptied ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": status " << status;
        EXPECT_EQ(FilesLeft(T, trash), 0u) << c.name;
        EXPECT_EQ(ReadTrash(trash).entries.size(), files) << c.name;
    }
}

// The trash lines of a deep tree's plan: each folder holds the trash at
// the bottom, `deep`.
std::string DeepStays(const std::string& T, const std::string& deep) {
    std::string lines;
    for (std::string level = T + "/d"; level.size() <= deep.size();
         level += "/d") {
        lines += Stays(level, "it holds a trash folder");
    }
    return lines + Stays(deep + "/Trash", "it is a trash folder");
}

// The same climb, in process, with every line said compared.
TEST_F(TrashFaultTest, ClimbingBackPastTheOpenLevels) {
    const std::string T = temp / "T";
    size_t files = 0;
    const std::string deep = MakeDeepTree(T, 300, &files);
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    trash = deep + "/Trash";
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    const RunResult result = Empty(T);
    EXPECT_EQ(result.ran, 1);
    EXPECT_EQ(result.counts.went, files);
    EXPECT_EQ(said, DeepStays(T, deep));
    EXPECT_EQ(ReadTrash(trash).entries.size(), files);
    EXPECT_EQ(FilesLeft(T, trash), 0u);
}

// A folder halfway down moved elsewhere while the run is at the bottom:
// the climb through ".." leads elsewhere, and the folder above, which did
// not move, is reached again from the target and the run ends as planned;
// nothing is taken from where ".." led.
int renamesBeforeMove = 0;
std::string moveFrom, moveTo;
void MoveAFolderAtTheBottom(SysCall call) {
    if (call == SysRenameat2 && --renamesBeforeMove == 0) {
        rename(moveFrom.c_str(), moveTo.c_str());
    }
}

TEST_F(TrashFaultTest, ClimbingBackIntoAFolderThatMoved) {
    const std::string T = temp / "T";
    size_t files = 0;
    const std::string deep = MakeDeepTree(T, 300, &files);
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    trash = deep + "/Trash";
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    // Level 40 is far above the levels kept open.
    std::string level40 = T;
    for (int level = 1; level <= 40; ++level) level40 += "/d";
    MakeFolder(temp / "other");
    Paths bait;
    for (const std::string& name : DirectoryOrder(level40)) {
        if (name == "d") continue;
        MakeFile(temp / ("other/" + name), "bait");
        bait.push_back(name);
    }
    std::sort(bait.begin(), bait.end());
    // Each folder's files go before the folders in it are entered, in
    // whatever order the listing gives them: the last rename is made in
    // the folder above the bottom one, far below level 40.
    renamesBeforeMove = static_cast<int>(files);
    moveFrom = level40 + "/d";
    moveTo = temp / "other/d";
    SysCallHook = MoveAFolderAtTheBottom;
    const RunResult result = Empty(T);
    SysResetFaults();
    ASSERT_EQ(renamesBeforeMove, 0);
    // The trash went with the folder moved.
    trash = temp / "other" + deep.substr(level40.size()) + "/Trash";
    EXPECT_EQ(result.ran, 1);
    EXPECT_EQ(result.counts.went, files);
    EXPECT_EQ(said, DeepStays(T, deep));
    EXPECT_EQ(ReadTrash(trash).entries.size(), files);
    EXPECT_EQ(FilesLeft(T, trash), 0u);
    Paths outside;
    for (const std::string& path : TreeOf(temp / "other")) {
        if (path.find('/') == std::string::npos) outside.push_back(path);
    }
    EXPECT_EQ(outside, bait);
}

}  // namespace

namespace {

// Each entry of an undo, by its place and its name in files/: either back
// in place, or in the trash with its info file; never both, never
// neither. An info file whose entry is back may be left: it refers to
// nothing.
void ExpectBackOrInTrash(const std::string& trash,
                         const std::map<std::string, std::string>& entries,
                         const std::string& label) {
    for (const auto& entry : entries) {
        const bool back = Exists(entry.second);
        const bool inFiles = Exists(trash + "/files/" + entry.first);
        const bool info = Exists(trash + "/info/" + entry.first + ".trashinfo");
        EXPECT_NE(back, inFiles) << label << ": " << entry.second;
        if (inFiles) {
            EXPECT_TRUE(info) << label << ": " << entry.second;
        }
    }
}

}  // namespace

// Every call an undo makes, made to fail once, each in its turn, on one
// thread and with the pool: every entry is back in place or in the trash
// with its info file, and the undo fails but where nothing was lost.
TEST_F(TrashFaultTest, AnySingleFailureOfAnUndoLeavesEachEntryOnce) {
    const std::string T = temp / "T";
    auto make = [&] {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/S/inner");
        MakeFile(T + "/S/inner/c", "c");
        MakeFile(T + "/S/b", "b");
        MakeFile(T + "/a", "a");
        MakeLink("a", T + "/l");
        ASSERT_EQ(Empty(T).ran, 1) << said;
    };
    for (const char* pool : {"1", "3,0"}) {
        setenv("BINIT_POOL", pool, 1);
        make();
        const std::map<std::string, std::string> entries =
            ReadTrash(trash).entries;
        ASSERT_EQ(entries.size(), 3u);
        const std::vector<std::string> tree = {"S/",        "S/b", "S/inner/",
                                               "S/inner/c", "a",   "l"};
        SysResetFaults();
        const UndoResult clean = UndoLast(T);
        ASSERT_EQ(clean.ran, 1) << said;
        ASSERT_EQ(TreeOf(T), tree);
        const std::vector<int> calls = CallsCounted();
        ForEachCall(calls, [&](SysCall kind, int countdown,
                               const std::string& call) {
            make();
            const std::map<std::string, std::string> now =
                ReadTrash(trash).entries;
            SysResetFaults();
            SysInjectFault(kind, countdown, 0, EIO);
            const UndoResult undo = UndoLast(T);
            SysResetFaults();
            const std::string label = std::string(pool) + ": " + call;
            ExpectBackOrInTrash(trash, now, label);
            // Nothing else appears, nothing is lost.
            std::vector<std::string> inPlace;
            for (const std::string& path : TreeOf(T)) {
                inPlace.push_back(path);
            }
            for (const std::string& path : tree) {
                const std::string top = path.substr(0, path.find('/'));
                bool trashed = false;
                for (const auto& entry : now) {
                    if (entry.second == T + "/" + top &&
                        Exists(trash + "/files/" + entry.first)) {
                        trashed = true;
                    }
                }
                if (!trashed) {
                    EXPECT_TRUE(Exists(T + "/" +
                                       (path.back() == '/'
                                            ? path.substr(0, path.size() - 1)
                                            : path)))
                        << label << ": " << path;
                }
            }
            // A run that says it put everything back did.
            if (undo.ran == 1) {
                EXPECT_EQ(TreeOf(T), tree) << label;
            }
        });
        EXPECT_GT(calls[SysOpenat], 0);
        EXPECT_GT(calls[SysRenameat2], 0);
        EXPECT_GT(calls[SysUnlinkat], 0);
        EXPECT_GT(calls[SysFsync], 0);
        EXPECT_GT(calls[SysRead], 0);
        unsetenv("BINIT_POOL");
    }
}
