// One folder's run on real folders: whole entries as one trash entry each,
// and what stays where it is (mount points, trash folders, the folders
// holding them, the source of a bind mount, a folder that is no longer the
// one planned), with a dry run's plan. Each case compares the whole
// result: the trash, what is left of the tree, and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/say/shown_text.h"
#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_text.h"

namespace {

typedef std::map<std::string, std::string> Entries;
typedef std::vector<std::string> Paths;

class TrashRequestTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        // Whether this process may mount at all, found on scratch folders
        // before any product code runs.
        const std::string scratch = temp / "scratch";
        canMount_ = CanMountTmpfs(scratch);
        if (canMount_) {
            const std::string from = temp / "scratch-from";
            MakeFolder(from);
            MakeFolder(scratch);
            canBind_ = BindMount(from, scratch);
            if (canBind_) Unmount(scratch);
            rmdir(from.c_str());
            rmdir(scratch.c_str());
        }
    }
    void TearDown() override {
        SysResetFaults();
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            Unmount(*it);
        }
        TrashFixture::TearDown();
    }
    // Mounts the file `from` on the file `file`, made empty first.
    void MountedFile(const std::string& from, const std::string& file) {
        MakeFile(file);
        ASSERT_TRUE(BindMount(from, file)) << file;
        mounts_.push_back(file);
    }
    // Mounts a tmpfs on `folder`, or a bind mount of `from` when given;
    // the test fails when the mount that the scratch folder allowed fails.
    void Mounted(const std::string& folder, const std::string& from = "") {
        MakeFolder(folder);
        const bool done =
            from.empty() ? MountTmpfs(folder) : BindMount(from, folder);
        ASSERT_TRUE(done) << folder;
        mounts_.push_back(folder);
    }
    bool canMount_ = false;
    bool canBind_ = false;
    const std::string uid = std::to_string(getuid());

  private:
    std::vector<std::string> mounts_;
};

#define SKIP_WITHOUT_MOUNTS() \
    if (!canMount_) GTEST_SKIP() << "mounting is not allowed here"
#define SKIP_WITHOUT_BIND_MOUNTS() \
    if (!canMount_ || !canBind_)   \
    GTEST_SKIP() << "bind mounts are not allowed here"

mode_t ModeOf(const std::string& path) {
    struct stat about;
    return lstat(path.c_str(), &about) == 0 ? about.st_mode & 07777 : 0;
}

bool IsMounted(const std::string& folder) {
    struct statx about;
    return statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE,
                 &about) == 0 &&
           (about.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

std::string Stays(const std::string& path, const std::string& why) {
    return "binit: '" + path + "' stays: " + why + "\n";
}

// What the run says of a trash on a tmpfs, which file managers do not show
// and which goes with the mount.
std::string OnTmpfs(size_t went, const std::string& trash,
                    const std::string& mount) {
    return "binit: " + std::to_string(went) +
           (went == 1 ? " entry" : " entries") + " went to the trash '" +
           trash + "' of the tmpfs mount '" + mount +
           "': file managers and 'gio trash --list' do not show it "
           "(trash-list and trash-restore do), and it is cleared with the "
           "mount, when '" +
           mount + "' is unmounted or the machine restarts\n";
}

TEST_F(TrashRequestTest, WholeEntriesGoAsOneEntryEach) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S/deeper");
    MakeFile(T + "/a", "a");
    MakeFile(T + "/S/b", "b");
    MakeFile(T + "/S/deeper/c", "c");
    MakeFile(T + "/.hidden");
    MakeFile(T + "/x?");
    MakeFile(T + "/*");
    MakeFile(T + "/xa");
    MakeFolder(temp / "outside");
    MakeFile(temp / "outside/keep", "keep");
    MakeLink(temp / "outside", T + "/L");
    chmod((T + "/S").c_str(), 0750);
    const RunResult result = Empty(T);
    EXPECT_EQ(result.ran, 1);
    EXPECT_EQ(result.counts.folders, 1u);
    EXPECT_EQ(result.counts.files, 6u);  // a link counts as a file
    EXPECT_EQ(result.counts.went, 7u);
    EXPECT_EQ(result.counts.stayed, 0u);
    EXPECT_EQ(said, "");
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries, (Entries{{"a", T + "/a"},
                                         {"S", T + "/S"},
                                         {".hidden", T + "/.hidden"},
                                         {"x?", T + "/x?"},
                                         {"*", T + "/*"},
                                         {"xa", T + "/xa"},
                                         {"L", T + "/L"}}));
    EXPECT_TRUE(contents.withoutInfo.empty());
    EXPECT_TRUE(contents.withoutEntry.empty());
    EXPECT_EQ(ReadFile(trash + "/files/S/deeper/c"), "c");
    EXPECT_EQ(ModeOf(trash + "/files/S"), 0750u);
    EXPECT_EQ(ReadFile(temp / "outside/keep"), "keep");
    EXPECT_EQ(TreeOf(T), Paths{});
}

// A target whose name is a pattern is a name: `x?` beside `xa` empties
// `x?` alone, and `*` likewise.
TEST_F(TrashRequestTest, PatternCharactersInTheTargetArePlain) {
    for (const std::string name : {"x?", "*", "back\\slash"}) {
        std::filesystem::remove_all(trash);
        const std::string T = temp / name;
        const std::string beside = temp / "xa";
        MakeFolder(T);
        MakeFolder(beside);
        MakeFile(T + "/in", "in");
        MakeFile(beside + "/keep", "keep");
        const RunResult result = Empty(T);
        EXPECT_EQ(result.ran, 1) << name << ": " << said;
        EXPECT_EQ(said, "") << name;
        EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"in", T + "/in"}}))
            << name;
        EXPECT_EQ(TreeOf(T), Paths{}) << name;
        EXPECT_EQ(TreeOf(beside), Paths{"keep"}) << name;
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(beside);
    }
}

TEST_F(TrashRequestTest, TheCountsAreOfTheTopEntries) {
    const std::string T = temp / "T";
    MakeFolder(T + "/A/B/C");
    MakeFolder(T + "/D");
    MakeFile(T + "/A/B/C/f");
    MakeFile(T + "/A/g");
    MakeFile(T + "/h");
    MakeLink("nowhere", T + "/dangling");
    ASSERT_TRUE(LeadsInside(temp.path(), T)) << T;
    Emptying run(T, EmptyOptions());
    ASSERT_EQ(run.Plan(), 1);
    EXPECT_EQ(run.Counts().folders, 2u);
    EXPECT_EQ(run.Counts().files, 2u);
    EXPECT_EQ(run.Counts().went, 0u);
    EXPECT_EQ(run.ShownFolder(), T);
    // Nothing moves before Run.
    EXPECT_EQ(TreeOf(T), (Paths{"A/", "A/B/", "A/B/C/", "A/B/C/f", "A/g", "D/",
                                "dangling", "h"}));
}

TEST_F(TrashRequestTest, AMountPointBelowStaysAndSoDoItsFolders) {
    SKIP_WITHOUT_MOUNTS();
    for (const bool bind : {false, true}) {
        if (bind && !canBind_) continue;
        const std::string label = bind ? "bind" : "tmpfs";
        const std::string T = temp / "T";
        MakeFolder(T + "/S/deep");
        MakeFolder(temp / "elsewhere");
        MakeFile(T + "/x");
        MakeFile(T + "/S/y");
        MakeFile(T + "/S/deep/z");
        Mounted(T + "/S/deep/M", bind ? temp / "elsewhere" : "");
        MakeFile(T + "/S/deep/M/on-the-mount", "kept");
        const RunResult result = Empty(T);
        EXPECT_EQ(result.ran, 0) << label;
        EXPECT_EQ(result.counts.went, 3u) << label;
        EXPECT_EQ(result.counts.stayed, 1u) << label;
        EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"x", T + "/x"},
                                                     {"y", T + "/S/y"},
                                                     {"z", T + "/S/deep/z"}}))
            << label;
        EXPECT_EQ(TreeOf(T), (Paths{"S/", "S/deep/", "S/deep/M/",
                                    "S/deep/M/on-the-mount"}))
            << label;
        EXPECT_EQ(said, Stays(T + "/S", "it holds a mount point") +
                            Stays(T + "/S/deep", "it holds a mount point") +
                            Stays(T + "/S/deep/M", "it is a mount point") +
                            Summary(3, 1))
            << label;
        Unmount(T + "/S/deep/M");
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
    }
}

// The folder a bind mount shows, below the target, stays where it is: in
// the trash, the mount would show what the trash holds.
TEST_F(TrashRequestTest, TheSourceOfABindMountBelowStays) {
    SKIP_WITHOUT_BIND_MOUNTS();
    const std::string T = temp / "T";
    MakeFolder(T + "/P/src");
    MakeFile(T + "/P/src/shown", "shown");
    MakeFile(T + "/P/other");
    MakeFile(T + "/a");
    Mounted(temp / "view", T + "/P/src");
    const RunResult result = Empty(T);
    EXPECT_EQ(result.ran, 0);
    EXPECT_EQ(ReadTrash(trash).entries,
              (Entries{{"a", T + "/a"}, {"other", T + "/P/other"}}));
    EXPECT_EQ(TreeOf(T), (Paths{"P/", "P/src/", "P/src/shown"}));
    EXPECT_EQ(ReadFile(temp / "view/shown"), "shown");
    EXPECT_EQ(said,
              Stays(T + "/P", "it holds the source of a bind mount") +
                  Stays(T + "/P/src", "it is mounted at '" + temp / "view" +
                                          "' too, as a bind mount") +
                  Summary(2, 1));
}

// What the hook below mounts, and before which call.
struct MountDuringRequest {
    SysCall before;
    int skip;  // calls of that kind to let through first
    std::string folder;
    bool done;
    bool mounted;
} mountDuringRequest;

void MountAtTheChosenCall(SysCall call) {
    MountDuringRequest& at = mountDuringRequest;
    if (at.done || call != at.before) return;
    if (at.skip-- > 0) return;
    at.done = true;
    at.mounted = MountTmpfs(at.folder);
}

// A mount made while the run goes on, after the mount table was read:
// before the poll that follows a whole rename, it is found there and the
// folder it is in, renamed later, is split; made after that poll, before
// its folder's rename, the poll after that rename finds it, and the folder
// is moved back and split. Either way the mount never stays in the trash.
TEST_F(TrashRequestTest, AMountMadeWhileTheRunGoesOn) {
    SKIP_WITHOUT_MOUNTS();
    const std::string T = temp / "T";
    const struct {
        const char* name;
        SysCall before;
        int skip;
        std::string madeAs;  // after "it holds a mount point"
    } cases[] = {{"before the poll after a rename", SysPoll, 0, ""},
                 {"after the last poll, before the rename", SysRenameat2, 2,
                  ", made as it was moved"}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        for (const char* name : {"p", "q", "r"}) {
            MakeFolder(T + "/" + name + "/m");
            MakeFile(T + "/" + name + "/f", "f");
        }
        // The mount goes into the folder renamed last.
        const std::vector<std::string> order = DirectoryOrder(T);
        const std::string last = order.back();
        const std::string zz = T + "/" + last;
        mountDuringRequest = {c.before, c.skip, zz + "/m", false, false};
        SysResetFaults();
        SysCallHook = MountAtTheChosenCall;
        const RunResult result = Empty(T);
        SysResetFaults();
        ASSERT_TRUE(mountDuringRequest.done) << c.name;
        ASSERT_TRUE(mountDuringRequest.mounted) << c.name;
        EXPECT_TRUE(IsMounted(zz + "/m")) << c.name;
        EXPECT_FALSE(IsMounted(trash + "/files/" + last + "/m")) << c.name;
        EXPECT_EQ(result.counts.mountsInTrash, 0u) << c.name;
        EXPECT_EQ(result.ran, 0) << c.name;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{order[0], T + "/" + order[0]},
                           {order[1], T + "/" + order[1]},
                           {"f", zz + "/f"}}))
            << c.name;
        EXPECT_EQ(TreeOf(T), (Paths{last + "/", last + "/m/"})) << c.name;
        EXPECT_EQ(said, Stays(zz, "it holds a mount point" + c.madeAs) +
                            Stays(zz + "/m", "it is a mount point") +
                            Summary(3, 1))
            << c.name;
        Unmount(zz + "/m");
        Unmount(trash + "/files/" + last + "/m");
    }
}

// A mount made while a batch's info files sync, after the renames of the
// batch before looked at the mount table: the look before the rename
// after that sync finds it, so the folder holding it is split and never
// moved; found only by the look after the rename, the folder would move
// and be put back. One thread, so that the first 64 entries in directory
// order are the first batch, the 65th the second.
TEST_F(TrashRequestTest, AMountMadeWhileABatchSyncsIsFoundBeforeItMoves) {
    SKIP_WITHOUT_MOUNTS();
    const std::string T = temp / "T";
    for (int at = 0; at < 65; ++at) {
        char name[16];
        snprintf(name, sizeof name, "d-%02d", at);
        MakeFolder(T + "/" + name + "/m");
    }
    const std::string last = DirectoryOrder(T).back();
    setenv("BINIT_POOL", "1", 1);
    // The second fsync of info/ begins the second batch's syncs.
    mountDuringRequest = {SysFsync, 1, T + "/" + last + "/m", false, false};
    SysResetFaults();
    SysCallHook = MountAtTheChosenCall;
    const RunResult result = Empty(T);
    SysResetFaults();
    ASSERT_TRUE(mountDuringRequest.mounted);
    EXPECT_TRUE(IsMounted(T + "/" + last + "/m"));
    EXPECT_EQ(result.counts.went, 64u);
    EXPECT_EQ(result.ran, 0);
    EXPECT_EQ(TreeOf(T), (Paths{last + "/", last + "/m/"}));
    EXPECT_EQ(ReadTrash(trash).entries.size(), 64u);
    EXPECT_EQ(said, Stays(T + "/" + last, "it holds a mount point") +
                        Stays(T + "/" + last + "/m", "it is a mount point") +
                        Summary(64, 1));
    Unmount(T + "/" + last + "/m");
    Unmount(trash + "/files/" + last + "/m");
}

// The calls a run makes, in order, while the hook below records them.
std::vector<SysCall> recorded;
void Record(SysCall call) {
    recorded.push_back(call);
}

// statx missing or refused: fstat and the mount table still find a mount
// point below, and everything else goes.
TEST_F(TrashRequestTest, WithoutStatxAMountPointStillStays) {
    SKIP_WITHOUT_MOUNTS();
    const std::string T = temp / "T";
    for (const int error : {ENOSYS, EPERM}) {
        MakeFolder(T + "/S");
        MakeFile(T + "/S/b");
        MakeFile(T + "/a");
        Mounted(T + "/S/M");
        MakeFile(T + "/S/M/kept");
        SysInjectFault(SysStatx, 0, 1, error);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.ran, 0) << error;
        EXPECT_EQ(TreeOf(T), (Paths{"S/", "S/M/", "S/M/kept"})) << error;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{"a", T + "/a"}, {"b", T + "/S/b"}}))
            << error;
        EXPECT_EQ(said, Stays(T + "/S", "it holds a mount point") +
                            Stays(T + "/S/M", "it is a mount point") +
                            Summary(2, 1))
            << error;
        Unmount(T + "/S/M");
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
    }
}

// The mount table unreadable (no /proc): a folder and a file bind-mounted
// two levels down are found by statx before their folder moves, and stay;
// with statx refused too, nothing can tell, and what might hold a mount
// stays, saying so.
TEST_F(TrashRequestTest, WithoutTheMountTableBindMountsTwoDownStay) {
    SKIP_WITHOUT_BIND_MOUNTS();
    const std::string T = temp / "T";
    MakeFolder(temp / "src");
    MakeFile(temp / "src/shown", "shown");
    MakeFile(temp / "source-file", "file");
    MakeFolder(T + "/A/B");
    MakeFile(T + "/A/B/plain");
    MakeFile(T + "/a");
    Mounted(T + "/A/B/dir", temp / "src");
    MountedFile(temp / "source-file", T + "/A/B/file");
    Mounted(T + "/M");
    MakeFile(T + "/M/on-it", "on it");
    // The table's own openat comes just before its first read.
    recorded.clear();
    SysCallHook = Record;
    Empty(T, 1);
    SysResetFaults();
    const size_t firstRead =
        std::find(recorded.begin(), recorded.end(), SysRead) - recorded.begin();
    ASSERT_LT(firstRead, recorded.size());
    const int openats = static_cast<int>(
        std::count(recorded.begin(), recorded.begin() + firstRead, SysOpenat));
    for (const bool withStatx : {true, false}) {
        std::filesystem::remove_all(trash);
        MakeFile(T + "/A/B/plain");
        MakeFile(T + "/a");
        SysInjectFault(SysOpenat, openats - 1, 0, EACCES);
        if (!withStatx) SysInjectFault(SysStatx, 0, 1, EPERM);
        const RunResult result = Empty(T);
        SysResetFaults();
        const std::string label = withStatx ? "statx" : "no statx";
        // Said once, first: what a mount uses cannot be recognised.
        const std::string unchecked =
            "binit: the mount table cannot be read: the sources of bind "
            "mounts and the layers of overlays inside '" +
            T +
            "' cannot be recognised, and what goes is not checked for "
            "them\n";
        EXPECT_EQ(result.ran, 0) << label;
        EXPECT_EQ(ReadFile(T + "/A/B/dir/shown"), "shown") << label;
        EXPECT_EQ(ReadFile(T + "/A/B/file"), "file") << label;
        if (withStatx) {
            EXPECT_EQ(TreeOf(T),
                      (Paths{"A/", "A/B/", "A/B/dir/", "A/B/dir/shown",
                             "A/B/file", "M/", "M/on-it"}))
                << label;
            std::string expected = unchecked;
            for (const std::string& top : DirectoryOrder(T)) {
                if (top == "M") {
                    expected += Stays(T + "/M", "it is a mount point");
                } else if (top == "A") {
                    expected += Stays(T + "/A", "it holds a mount point") +
                                Stays(T + "/A/B", "it holds a mount point");
                    for (const std::string& name : DirectoryOrder(T + "/A/B")) {
                        if (name == "dir" || name == "file") {
                            expected += Stays(T + "/A/B/" + name,
                                              "it is a mount point");
                        }
                    }
                }
            }
            EXPECT_EQ(said, expected + Summary(2, 3)) << label;
            EXPECT_EQ(ReadTrash(trash).entries,
                      (Entries{{"a", T + "/a"}, {"plain", T + "/A/B/plain"}}))
                << label;
        } else {
            EXPECT_EQ(TreeOf(T),
                      (Paths{"A/", "A/B/", "A/B/dir/", "A/B/dir/shown",
                             "A/B/file", "A/B/plain", "M/", "M/on-it", "a"}))
                << label;
            const std::string cannot =
                " a mount point: neither the mount table nor statx can be "
                "read";
            std::string expected = unchecked;
            for (const std::string& name : DirectoryOrder(T)) {
                expected +=
                    Stays(T + "/" + name,
                          name != "a" ? "cannot tell whether it holds" + cannot
                                      : "cannot tell whether it is" + cannot);
            }
            EXPECT_EQ(said, expected + Summary(0, 3)) << label;
            EXPECT_TRUE(ReadTrash(trash).entries.empty()) << label;
        }
    }
}

// A home trash that cannot be used says what is wrong with it, in the
// user's words, its path shown with every control character escaped.
TEST_F(TrashRequestTest, AnUnusableHomeTrashSaysWhatIsWrongWithIt) {
    const std::string data = temp / "da\x1b[2Jta\n";
    const std::string T = temp / "T";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string trashPath;  // the home trash
        std::string reason;     // after "the trash folder"
    } cases[] = {
        {"the trash is a file", [&] { MakeFile(data + "/Trash"); },
         data + "/Trash",
         " '" + ShownName(data + "/Trash") + "' is a link or not a folder"},
        {"files/ is a link",
         [&] {
             MakeFolder(data + "/Trash/info");
             MakeFolder(temp / "elsewhere");
             MakeLink(temp / "elsewhere", data + "/Trash/files");
         },
         data + "/Trash",
         "'s files/ '" + ShownName(data + "/Trash/files") + "' is a link"},
        {"info/ is a file",
         [&] {
             MakeFolder(data + "/Trash/files");
             MakeFile(data + "/Trash/info");
         },
         data + "/Trash",
         "'s info/ '" + ShownName(data + "/Trash/info") + "' is not a folder"},
        {"its folder cannot be made", [&] { MakeFile(data + "/plain"); },
         data + "/plain/Trash", ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(T);
        MakeFolder(data);
        MakeFolder(T);
        MakeFile(T + "/a");
        c.make();
        setenv("XDG_DATA_HOME", ParentPath(c.trashPath).c_str(), 1);
        const RunResult result = Empty(T);
        EXPECT_EQ(result.ran, 0) << c.name;
        EXPECT_EQ(result.counts.went, 0u) << c.name;
        EXPECT_EQ(TreeOf(T), Paths{"a"}) << c.name;
        const std::string expected = c.reason.empty()
                                         ? "cannot create the trash folder '" +
                                               ShownName(c.trashPath) +
                                               "': Not a directory\n"
                                         : "the trash folder" + c.reason + "\n";
        EXPECT_EQ(said, "binit: cannot move '" + T +
                            "/a' to the Trash: " + expected + Summary(0, 1))
            << c.name << ": " << ShownName(said);
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << c.name;
    }
}

// The user empties the home folder itself: the trash stays, and so do the
// folders on the way down to it, without failing the run.
TEST_F(TrashRequestTest, HomeTrashInTheTreeStaysWithWhatItHolds) {
    MakeFolder(trash + "/files/old");
    MakeFolder(trash + "/info");
    MakeFile(trash + "/files/old/x", "old");
    MakeFile(trash + "/info/old.trashinfo", "[Trash Info]\nPath=/old\n");
    MakeFolder(home + "/.local/share/app");
    MakeFile(home + "/.local/share/app/data");
    MakeFile(home + "/file");
    const RunResult result = Empty(home);
    EXPECT_EQ(result.ran, 1) << said;
    EXPECT_EQ(result.counts.folders, 1u);
    EXPECT_EQ(result.counts.files, 1u);
    EXPECT_EQ(ReadTrash(trash).entries,
              (Entries{{"old", "/old"},
                       {"file", home + "/file"},
                       {"app", home + "/.local/share/app"}}));
    EXPECT_EQ(
        TreeOf(home),
        (Paths{".local/", ".local/share/", ".local/share/Trash/",
               ".local/share/Trash/files/", ".local/share/Trash/files/app/",
               ".local/share/Trash/files/app/data",
               ".local/share/Trash/files/file", ".local/share/Trash/files/old/",
               ".local/share/Trash/files/old/x", ".local/share/Trash/info/",
               ".local/share/Trash/info/app.trashinfo",
               ".local/share/Trash/info/file.trashinfo",
               ".local/share/Trash/info/old.trashinfo"}));
    EXPECT_EQ(said,
              Stays(home + "/.local", "it holds a trash folder") +
                  Stays(home + "/.local/share", "it holds a trash folder") +
                  Stays(trash, "it is a trash folder"));
}

TEST_F(TrashRequestTest, HomeTrashMayBeALinkToAFolderOfTheUsers) {
    MakeFolder(home + "/bin-of-mine/files");
    MakeFolder(home + "/bin-of-mine/info");
    MakeFolder(home + "/.local/share");
    MakeLink(home + "/bin-of-mine", trash);
    MakeFile(home + "/a", "a");
    const RunResult result = Empty(home);
    EXPECT_EQ(result.ran, 1) << said;
    EXPECT_EQ(ReadTrash(home + "/bin-of-mine").entries,
              (Entries{{"a", home + "/a"}}));
    EXPECT_EQ(
        TreeOf(home),
        (Paths{".local/", ".local/share/", ".local/share/Trash", "bin-of-mine/",
               "bin-of-mine/files/", "bin-of-mine/files/a", "bin-of-mine/info/",
               "bin-of-mine/info/a.trashinfo"}));
    // Directory order decides which of the two is said first.
    std::string expected;
    for (const std::string& name : DirectoryOrder(home)) {
        if (name == ".local") {
            expected +=
                Stays(home + "/.local", "it holds a trash folder") +
                Stays(home + "/.local/share", "it holds a trash folder") +
                Stays(trash, "it is a trash folder");
        } else if (name == "bin-of-mine") {
            expected += Stays(home + "/bin-of-mine", "it is a trash folder");
        }
    }
    EXPECT_EQ(said, expected);
}

TEST_F(TrashRequestTest, BothVolumeTrashesOfOneUserStay) {
    SKIP_WITHOUT_MOUNTS();
    const std::string V = temp / "V";
    Mounted(V);
    MakeFolder(V + "/.Trash/" + uid + "/files");
    MakeFolder(V + "/.Trash/" + uid + "/info");
    chmod((V + "/.Trash").c_str(), 01777);
    MakeFile(V + "/.Trash/" + uid + "/files/shared-old", "1");
    MakeFile(V + "/.Trash/" + uid + "/info/shared-old.trashinfo",
             "[Trash Info]\nPath=shared-old\n");
    MakeFolder(V + "/.Trash-" + uid + "/files");
    MakeFolder(V + "/.Trash-" + uid + "/info");
    MakeFile(V + "/.Trash-" + uid + "/files/own-old", "2");
    MakeFile(V + "/.Trash-" + uid + "/info/own-old.trashinfo",
             "[Trash Info]\nPath=own-old\n");
    MakeFolder(V + "/dir");
    MakeFile(V + "/dir/x y");
    const RunResult result = Empty(V);
    EXPECT_EQ(result.ran, 1) << said;
    EXPECT_EQ(ReadTrash(V + "/.Trash/" + uid).entries,
              (Entries{{"shared-old", "shared-old"}, {"dir", "dir"}}));
    EXPECT_EQ(ReadTrash(V + "/.Trash-" + uid).entries,
              (Entries{{"own-old", "own-old"}}));
    std::string expected;
    for (const std::string& name : DirectoryOrder(V)) {
        if (name == ".Trash") {
            expected += Stays(V + "/.Trash", "it is a trash folder");
        } else if (name == ".Trash-" + uid) {
            expected += Stays(V + "/.Trash-" + uid, "it is a trash folder");
        }
    }
    const std::string shared = V + "/.Trash/" + uid;
    EXPECT_EQ(said, expected + OnTmpfs(1, shared, V));
    EXPECT_FALSE(Exists(trash));
    // Emptied again, the volume's top folder ends with status 1 again.
    MakeFile(V + "/again");
    const RunResult second = Empty(V);
    EXPECT_EQ(second.ran, 1) << said;
    EXPECT_EQ(said, expected + OnTmpfs(1, shared, V));
}

TEST_F(TrashRequestTest, HomeTrashOnItsOwnMountIsNeverCarried) {
    SKIP_WITHOUT_MOUNTS();
    const std::string V = temp / "V";
    Mounted(V);
    home = V + "/home";
    trash = home + "/.local/share/Trash";
    setenv("HOME", home.c_str(), 1);
    Mounted(trash);
    MakeFile(trash + "/kept");
    MakeFolder(home + "/doc");
    MakeFile(home + "/doc/a");
    MakeFolder(home + "/.local/share/app");
    const RunResult result = Empty(home);
    EXPECT_EQ(result.ran, 0);
    EXPECT_EQ(ReadFile(trash + "/kept"), "");
    EXPECT_EQ(ReadTrash(V + "/.Trash-" + uid).entries,
              (Entries{{"doc", "home/doc"}, {"app", "home/.local/share/app"}}));
    EXPECT_EQ(TreeOf(home),
              (Paths{".local/", ".local/share/", ".local/share/Trash/",
                     ".local/share/Trash/kept"}));
    std::string expected;
    for (const std::string& name : DirectoryOrder(home)) {
        if (name == ".local") {
            expected +=
                Stays(home + "/.local", "it holds a trash folder") +
                Stays(home + "/.local/share", "it holds a trash folder") +
                Stays(trash, "it is a mount point");
        }
    }
    EXPECT_EQ(said,
              expected + Summary(2, 1) + OnTmpfs(2, V + "/.Trash-" + uid, V));
}

// The home trash reached through a bind mount of its file system one and
// two levels below the target is found by identity, and stays.
TEST_F(TrashRequestTest, HomeTrashSeenThroughABindMountStays) {
    SKIP_WITHOUT_BIND_MOUNTS();
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    MakeFile(trash + "/files/old", "old");
    MakeFile(trash + "/info/old.trashinfo", "[Trash Info]\nPath=/old\n");
    for (const std::string below : {"B", "x/B"}) {
        const std::string T = temp / "T";
        MakeFolder(T + "/" + below);
        MakeFile(T + "/f");
        Mounted(T + "/" + below, home + "/.local/share");
        const RunResult result = Empty(T);
        EXPECT_EQ(ReadFile(trash + "/files/old"), "old") << below;
        EXPECT_TRUE(IsMounted(T + "/" + below)) << below;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{"old", "/old"}, {"f", T + "/f"}}))
            << below;
        EXPECT_EQ(result.counts.mountsInTrash, 0u) << below;
        EXPECT_EQ(said.find("DANGER"), std::string::npos) << said;
        EXPECT_NE(said.find(Stays(T + "/" + below, "it is a mount point")),
                  std::string::npos)
            << said;
        Unmount(T + "/" + below);
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash + "/files/f");
        std::filesystem::remove_all(trash + "/info/f.trashinfo");
    }
}

TEST_F(TrashRequestTest, TargetThroughABindMountOfTheHomeFileSystem) {
    SKIP_WITHOUT_BIND_MOUNTS();
    const std::string V = temp / "V";
    Mounted(V);
    home = V + "/home";
    trash = home + "/.local/share/Trash";
    setenv("HOME", home.c_str(), 1);
    MakeFolder(trash);
    MakeFolder(V + "/data/T/S");
    MakeFile(V + "/data/T/a");
    MakeFile(V + "/data/T/S/b");
    const std::string B = temp / "B";
    Mounted(B, V + "/data");
    const RunResult result = Empty(B + "/T");
    EXPECT_EQ(result.ran, 1) << said;
    EXPECT_EQ(result.counts.went, 2u) << said;
    // A bind mount's root is not "/": GLib calls it system-internal.
    EXPECT_EQ(said, OnTmpfs(2, B + "/.Trash-" + uid, B));
    EXPECT_EQ(ReadTrash(B + "/.Trash-" + uid).entries,
              (Entries{{"a", "T/a"}, {"S", "T/S"}}));
    EXPECT_TRUE(ReadTrash(trash).entries.empty());
    EXPECT_EQ(TreeOf(B + "/T"), Paths{});
}

// Runs `run` with standard error caught in `said`, after Plan and then
// `change`. Returns what Run returned, or -1 when Plan failed.
int PlanChangeRun(Emptying* run, const std::string& file,
                  const std::function<void()>& change, std::string* said) {
    const int savedError = dup(2);
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 2);
    close(out);
    int ran = -1;
    if (run->Plan()) {
        change();
        ran = run->Run();
    }
    dup2(savedError, 2);
    close(savedError);
    *said = ReadFile(file);
    return ran;
}

// Between the plan and the run, a folder that must be looked into is
// switched for a link or for another folder: nothing is moved from a
// folder that is not the one planned.
TEST_F(TrashRequestTest, AFolderNoLongerTheOnePlanned) {
    const std::string T = temp / "T";
    MakeFolder(temp / "outside");
    MakeFile(temp / "outside/b", "outside");
    // S holds the home trash, so it is looked into.
    setenv("XDG_DATA_HOME", (T + "/S/data").c_str(), 1);
    trash = T + "/S/data/Trash";
    const struct {
        const char* name;
        bool link;
        Paths left;
    } cases[] = {{"switched for a link", true, {"S"}},
                 {"switched for another folder", false, {"S/", "S/b"}}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(temp / "S.old");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/S/b");
        ASSERT_TRUE(LeadsInside(temp.path(), T)) << T;
        Emptying run(T, EmptyOptions());
        const int ran = PlanChangeRun(
            &run, temp / "said",
            [&] {
                rename((T + "/S").c_str(), (temp / "S.old").c_str());
                if (c.link) {
                    MakeLink(temp / "outside", T + "/S");
                } else {
                    MakeFolder(T + "/S");
                    MakeFile(T + "/S/b", "new");
                }
            },
            &said);
        EXPECT_EQ(ran, 0) << c.name;
        EXPECT_EQ(ReadFile(temp / "outside/b"), "outside") << c.name;
        EXPECT_EQ(TreeOf(temp / "S.old"),
                  (Paths{"b", "data/", "data/Trash/", "data/Trash/files/",
                         "data/Trash/info/"}))
            << c.name;
        EXPECT_EQ(TreeOf(T), c.left) << c.name;
        // The plan's stays are said first, then what the run found.
        EXPECT_EQ(said, Stays(T + "/S", "it holds a trash folder") +
                            Stays(T + "/S/data", "it holds a trash folder") +
                            Stays(trash, "it is a trash folder") +
                            Stays(T + "/S",
                                  "it is no longer the folder that was "
                                  "listed: nothing in it moves") +
                            Summary(0, 1))
            << c.name;
    }
}

// The target renamed between the plan and the run (while the question
// waits), and another folder made at its path: neither is touched, as
// what was planned is no longer where its trash entries would say.
TEST_F(TrashRequestTest, TheTargetSwitched) {
    const std::string T = temp / "T";
    MakeFolder(T);
    MakeFile(T + "/a", "planned");
    ASSERT_TRUE(LeadsInside(temp.path(), T)) << T;
    Emptying run(T, EmptyOptions());
    const int ran = PlanChangeRun(
        &run, temp / "said",
        [&] {
            rename(T.c_str(), (temp / "T.old").c_str());
            MakeFolder(T);
            MakeFile(T + "/a", "new");
        },
        &said);
    EXPECT_EQ(ReadFile(T + "/a"), "new");
    EXPECT_EQ(TreeOf(T), Paths{"a"});
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(TreeOf(temp / "T.old"), Paths{"a"});
    EXPECT_EQ(ReadFile(temp / "T.old/a"), "planned");
    EXPECT_TRUE(ReadTrash(trash).entries.empty());
    EXPECT_EQ(said, "binit: cannot empty '" + T +
                        "': it is no longer the folder that was listed\n");
}

TEST_F(TrashRequestTest, DryRunPrintsThePlanInDirectoryOrder) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S/data");
    MakeFile(T + "/new\nline");
    MakeFile(T + "/S/b");
    MakeFile(T + "/c");
    setenv("XDG_DATA_HOME", (T + "/S/data").c_str(), 1);
    trash = T + "/S/data/Trash";
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    const Paths before = TreeOf(T);
    const RunResult result = Empty(T, 1);
    EXPECT_EQ(result.ran, 1);
    std::string out, err;
    for (const std::string& name : DirectoryOrder(T)) {
        if (name != "S") {
            out += ShownName(T + "/" + name) + "\n";
            continue;
        }
        err += Stays(T + "/S", "it holds a trash folder");
        for (const std::string& inner : DirectoryOrder(T + "/S")) {
            if (inner == "b") {
                out += T + "/S/b\n";
            } else {
                err += Stays(T + "/S/data", "it holds a trash folder") +
                       Stays(trash, "it is a trash folder");
            }
        }
    }
    EXPECT_EQ(shown, out);
    EXPECT_EQ(said, err);
    EXPECT_EQ(result.counts.folders, 0u);
    EXPECT_EQ(result.counts.files, 3u);
    EXPECT_EQ(result.counts.went, 0u);
    EXPECT_EQ(TreeOf(T), before);
}

// A dry run with a failing stay known has the status -y would have.
TEST_F(TrashRequestTest, DryRunWithAMountPointFails) {
    SKIP_WITHOUT_MOUNTS();
    const std::string T = temp / "T";
    MakeFolder(T);
    MakeFile(T + "/a");
    Mounted(T + "/M");
    const RunResult result = Empty(T, 1);
    EXPECT_EQ(result.ran, 0);
    EXPECT_EQ(shown, T + "/a\n");
    EXPECT_EQ(said, Stays(T + "/M", "it is a mount point"));
    EXPECT_EQ(TreeOf(T), (Paths{"M/", "a"}));
    EXPECT_FALSE(Exists(trash));
}

TEST_F(TrashRequestTest, TargetsThatCannotBeEmptied) {
    MakeFolder(trash + "/files/in");
    MakeFolder(trash + "/info");
    MakeFile(temp / "plain");
    const struct {
        std::string target, reason;
    } cases[] = {
        {temp / "missing", "No such file or directory"},
        {temp / "plain", "it is not a folder"},
        {"/", "it is the root folder"},
        {trash, "it is a trash folder"},
        {trash + "/files/in", "it is inside a trash folder"},
    };
    for (const auto& c : cases) {
        const RunResult result = Empty(c.target);
        EXPECT_EQ(result.planned, 0) << c.target;
        EXPECT_EQ(said,
                  "binit: cannot empty '" + c.target + "': " + c.reason + "\n");
    }
}

// The DeletionDate of every info file of `trash`, by entry name.
std::map<std::string, std::string> DatesOf(const std::string& trash) {
    std::map<std::string, std::string> dates;
    for (const auto& entry : ReadTrash(trash).entries) {
        std::string path, date;
        ParseTrashInfo(ReadFile(trash + "/info/" + entry.first + ".trashinfo"),
                       &path, &date);
        dates[entry.first] = date;
    }
    return dates;
}

// Calls since set to 0 of the slow calls below, each of which sleeps
// past the next second once: the second write (the first info file is
// written), and the first rename.
int writes = 0, renames = 0;
ssize_t SlowSecondWrite(int fd, const void* data, size_t size) {
    if (writes++ == 1) usleep(1100 * 1000);
    return SysCallType<SysWrite>::real(fd, data, size);
}
int SlowFirstRename(int from, const char* name, int to, const char* newName,
                    unsigned flags) {
    if (renames++ == 0) usleep(1100 * 1000);
    return SysCallType<SysRenameat2>::real(from, name, to, newName, flags);
}

// Every entry of one request carries the same DeletionDate, the moment
// its first entry moved, though the request lasts past that second; on
// one thread and with the pool.
TEST_F(TrashRequestTest, OneRequestCarriesOneDeletionDate) {
    const std::string T = temp / "T";
    for (const char* pool : {"1", "2,0"}) {
        setenv("BINIT_POOL", pool, 1);
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        for (const char* name : {"a", "b", "c", "d"}) MakeFile(T + "/" + name);
        MakeFolder(T + "/e");
        writes = renames = 0;
        SysReplaceCall<SysWrite>(SlowSecondWrite);
        SysReplaceCall<SysRenameat2>(SlowFirstRename);
        ASSERT_EQ(Empty(T).ran, 1) << said;
        SysResetFaults();
        const auto dates = DatesOf(trash);
        ASSERT_EQ(dates.size(), 5u);
        for (const auto& entry : dates) {
            EXPECT_EQ(entry.second, dates.begin()->second)
                << pool << ": " << entry.first;
        }
        unsetenv("BINIT_POOL");
    }
}

}  // namespace
