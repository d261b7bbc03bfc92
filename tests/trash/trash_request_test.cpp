// The trash request on real folders: whole folders as one entry, and what
// stays where it is (mount points, trash folders, the folders holding
// them, a folder that is no longer the one listed), with a dry run's plan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/path_text.h"
#include "platform/posix/report.h"
#include "platform/posix/sys_calls.h"
#include "tests/posix/temp_folder.h"
#include "tests/trash/trash_fixture.h"

namespace {

class TrashRequestTest : public TrashFixture {
  protected:
    void TearDown() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            Unmount(*it);
        }
        TrashFixture::TearDown();
    }
    // Mounts a tmpfs on `folder`, or a bind mount of `from` when given;
    // false where mounting is not allowed.
    bool Mounted(const std::string& folder, const std::string& from = "") {
        MakeFolder(folder);
        const bool done =
            from.empty() ? MountTmpfs(folder) : BindMount(from, folder);
        if (done) mounts_.push_back(folder);
        return done;
    }
    const std::string uid = std::to_string(getuid());

  private:
    std::vector<std::string> mounts_;
};

mode_t ModeOf(const std::string& path) {
    struct stat about;
    return lstat(path.c_str(), &about) == 0 ? about.st_mode & 07777 : 0;
}

TEST_F(TrashRequestTest, WholeFoldersGoAsOneEntryEach) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S/deeper");
    MakeFile(T + "/a", "a");
    MakeFile(T + "/S/b", "b");
    MakeFile(T + "/S/deeper/c", "c");
    MakeFile(T + "/.hidden");
    MakeFolder(temp / "outside");
    MakeFile(temp / "outside/keep", "keep");
    MakeLink(temp / "outside", T + "/L");
    chmod((T + "/S").c_str(), 0750);
    ListingSeen seen;
    const TrashResult result = Empty(T, &seen);
    EXPECT_EQ(result.requested, 7u);
    EXPECT_EQ(result.went, 7u);
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(said, "");
    const TrashContents contents = ReadTrash(trash);
    const std::map<std::string, std::string> expected = {
        {"a", T + "/a"},
        {"S", T + "/S"},
        {".hidden", T + "/.hidden"},
        {"L", T + "/L"}};
    EXPECT_EQ(contents.entries, expected);
    EXPECT_TRUE(contents.withoutInfo.empty());
    EXPECT_TRUE(contents.withoutEntry.empty());
    EXPECT_EQ(ReadFile(trash + "/files/S/deeper/c"), "c");
    EXPECT_EQ(ModeOf(trash + "/files/S"), 0750u);
    EXPECT_EQ(ReadFile(temp / "outside/keep"), "keep");
    EXPECT_TRUE(PostOrder(T).empty());
}

TEST_F(TrashRequestTest, MountPointInsideASubfolderStaysAndSoDoItsFolders) {
    const struct {
        const char* kind;
        bool bind;
        bool listed;  // the listing's record is there, or only mountinfo
    } cases[] = {{"tmpfs", false, true},
                 {"tmpfs", false, false},
                 {"bind", true, true},
                 {"bind", true, false}};
    for (const auto& c : cases) {
        const std::string T = temp / "T";
        MakeFolder(T + "/S/deep");
        MakeFolder(temp / "elsewhere");
        MakeFile(T + "/x");
        MakeFile(T + "/S/y");
        MakeFile(T + "/S/deep/z");
        if (!Mounted(T + "/S/deep/M", c.bind ? temp / "elsewhere" : "")) {
            GTEST_SKIP() << "mounting is not allowed here";
        }
        MakeFile(T + "/S/deep/M/on-the-mount", "kept");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        const TrashResult result = Run(items, T, c.listed ? &seen : nullptr);
        const std::string label = std::string(c.kind) + (c.listed ? "" : " *");
        EXPECT_EQ(ReadFile(T + "/S/deep/M/on-the-mount"), "kept") << label;
        EXPECT_TRUE(Exists(T + "/S/deep")) << label;
        EXPECT_FALSE(Exists(T + "/x") || Exists(T + "/S/y") ||
                     Exists(T + "/S/deep/z"))
            << label;
        EXPECT_EQ(result.went, items.size() - 3) << label;
        EXPECT_NE(said.find("binit: '" + T +
                            "/S/deep/M' stays: it is a mount point\n"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("binit: 3 items moved to the Trash, 3 stay\n"),
                  std::string::npos)
            << said;
        const TrashContents contents = ReadTrash(trash);
        EXPECT_EQ(contents.entries.size(), 3u) << label;
        EXPECT_TRUE(contents.withoutInfo.empty() &&
                    contents.withoutEntry.empty());
        Unmount(T + "/S/deep/M");
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
    }
}

bool IsMounted(const std::string& folder) {
    struct statx about;
    return statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE,
                 &about) == 0 &&
           (about.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// What the hook below mounts, and before which call.
struct MountDuringRequest {
    SysCall before;
    std::string folder;
    bool done;
    bool mounted;
} mountDuringRequest;

void MountAtTheChosenCall(SysCall call) {
    MountDuringRequest& at = mountDuringRequest;
    if (at.done || call != at.before) return;
    at.done = true;
    at.mounted = MountTmpfs(at.folder);
}

// A mount made while the request runs, after the mount table was read:
// before the next whole rename it is found and its folder stays; made
// after that check, it goes into the trash inside its folder, and the
// request says so, as a danger, and fails.
TEST_F(TrashRequestTest, AMountMadeWhileTheRequestRuns) {
    const std::string T = temp / "T";
    const struct {
        const char* name;
        SysCall before;
        bool withFile;  // a file next to zz, renamed first or after
    } cases[] = {{"before the first check", SysPoll, true},
                 {"before the first check, zz first", SysPoll, false},
                 {"between the check and the rename", SysRenameat2, false}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/zz/m");
        MakeFile(T + "/zz/f", "f");
        if (c.withFile) MakeFile(T + "/a", "a");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        mountDuringRequest = {c.before, T + "/zz/m", false, false};
        SysResetFaults();
        SysCallHook = MountAtTheChosenCall;
        const TrashResult result = Run(items, T, &seen);
        SysResetFaults();
        ASSERT_TRUE(mountDuringRequest.done) << c.name;
        if (!mountDuringRequest.mounted) {
            GTEST_SKIP() << "mounting is not allowed here";
        }
        if (c.before == SysPoll) {
            EXPECT_TRUE(IsMounted(T + "/zz/m")) << c.name;
            EXPECT_FALSE(Exists(T + "/zz/f")) << c.name;
            EXPECT_FALSE(result.mountsInTrash) << c.name;
            EXPECT_NE(said.find("binit: '" + T +
                                "/zz/m' stays: it is a mount point\n"),
                      std::string::npos)
                << c.name << ": " << said;
            EXPECT_EQ(said.find("DANGER"), std::string::npos) << said;
        } else {
            ASSERT_TRUE(IsMounted(trash + "/files/zz/m")) << said;
            EXPECT_EQ(result.mountsInTrash, 1u);
            EXPECT_TRUE(result.refused);
            EXPECT_NE(said.find("binit: DANGER: the mount point '" + trash +
                                "/files/zz/m' is inside the Trash"),
                      std::string::npos)
                << said;
        }
        Unmount(T + "/zz/m");
        Unmount(trash + "/files/zz/m");
    }
}

// Everything that stays is said, once: each folder kept for what it
// holds, a mount made after the listing, and after a listing that failed,
// the closing line with it.
TEST_F(TrashRequestTest, WhatStaysIsNamed) {
    const std::string T = temp / "T";
    const struct {
        const char* name;
        const char* mountOn;  // below T, mounted after the listing
        bool unlisted;
        std::vector<std::string> lines;
    } cases[] = {
        {"a mount on a listed folder",
         "zz/m",
         false,
         {"'" + T + "/zz' stays: it holds a mount point\n",
          "'" + T + "/zz/m' stays: it is a mount point\n",
          "binit: 2 items moved to the Trash, 2 stay\n"}},
        {"a mount on a folder made after the listing",
         "zz/new",
         false,
         {"'" + T + "/zz' stays: it holds a mount point\n",
          "'" + T +
              "/zz/new' stays: it is a mount point, made after the folder "
              "was listed\n"}},
        {"a listing that failed",
         nullptr,
         true,
         {"binit: 4 items moved to the Trash, 0 stay; 1 folder that could "
          "not be listed stays, with what follows\n"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/zz/m");
        MakeFile(T + "/zz/f");
        MakeFile(T + "/a");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        seen.unlisted = c.unlisted;
        if (c.mountOn && !Mounted(T + "/" + c.mountOn)) {
            GTEST_SKIP() << "mounting is not allowed here";
        }
        Run(items, T, &seen);
        for (const std::string& line : c.lines) {
            EXPECT_NE(said.find(line), std::string::npos)
                << c.name << ": " << line << "\n"
                << said;
        }
        if (c.mountOn) Unmount(T + "/" + c.mountOn);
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
        const TrashResult result = Empty(T);
        EXPECT_EQ(result.went, 0u) << c.name;
        EXPECT_TRUE(Exists(T + "/a")) << c.name;
        const std::string expected = c.reason.empty()
                                         ? "cannot create the trash folder '" +
                                               ShownName(c.trashPath) +
                                               "': Not a directory\n"
                                         : "the trash folder" + c.reason + "\n";
        EXPECT_NE(said.find("binit: cannot move '" + T +
                            "/a' to the Trash: " + expected),
                  std::string::npos)
            << c.name << ": " << ShownName(said);
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << c.name;
    }
}

TEST_F(TrashRequestTest, HomeTrashInTheTreeStaysWithWhatItHolds) {
    // The user empties the home folder itself.
    MakeFolder(trash + "/files/old");
    MakeFolder(trash + "/info");
    MakeFile(trash + "/files/old/x", "old");
    MakeFile(trash + "/info/old.trashinfo", "[Trash Info]\nPath=/old\n");
    MakeFolder(home + "/.local/share/app");
    MakeFile(home + "/.local/share/app/data");
    MakeFile(home + "/file");
    // The second run finds the first run's four entries in the trash, and
    // app made again without data.
    const struct {
        bool listed;
        size_t items;
        size_t went;
        const char* summary;
    } runs[] = {
        {true, 11, 3, "3 items moved to the Trash, 8 stay"},
        {false, 15, 2, "2 items moved to the Trash, 13 stay"},
    };
    for (const auto& run : runs) {
        const bool listed = run.listed;
        const size_t before = ReadTrash(trash).entries.size();
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(home, &seen);
        ASSERT_EQ(items.size(), run.items);
        const TrashResult result = Run(items, home, listed ? &seen : nullptr);
        EXPECT_EQ(result.went, run.went);
        EXPECT_EQ(ReadFile(trash + "/files/old/x"), "old");
        EXPECT_EQ(ReadFile(trash + "/info/old.trashinfo"),
                  "[Trash Info]\nPath=/old\n");
        EXPECT_FALSE(Exists(home + "/file"));
        EXPECT_FALSE(Exists(home + "/.local/share/app"));
        EXPECT_EQ(ReadTrash(trash).entries.size(), before + 2);
        // Each folder on the way down to the trash stays, said once.
        EXPECT_EQ(
            said,
            "binit: '" + home +
                "/.local' stays: it holds a trash folder\nbinit: '" + home +
                "/.local/share' stays: it holds a trash folder\nbinit: '" +
                trash + "' stays: it is a trash folder\nbinit: " + run.summary +
                "\n");
        MakeFolder(home + "/.local/share/app");
        MakeFile(home + "/file");
    }
}

TEST_F(TrashRequestTest, HomeTrashMayBeALinkToAFolderOfTheUsers) {
    MakeFolder(home + "/bin-of-mine/files");
    MakeFolder(home + "/bin-of-mine/info");
    MakeFolder(home + "/.local/share");
    MakeLink(home + "/bin-of-mine", trash);
    MakeFile(home + "/a", "a");
    ListingSeen seen;
    const std::vector<std::string> items = PostOrder(home, &seen);
    const TrashResult result = Run(items, home, &seen);
    EXPECT_EQ(ReadTrash(home + "/bin-of-mine").entries,
              (std::map<std::string, std::string>{{"a", home + "/a"}}));
    EXPECT_TRUE(Exists(trash));
    EXPECT_NE(said.find("'" + trash + "' stays: it is a trash folder"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("'" + home +
                        "/bin-of-mine' stays: it is a trash "
                        "folder"),
              std::string::npos)
        << said;
    EXPECT_EQ(result.went, 1u);
}

TEST_F(TrashRequestTest, BothVolumeTrashesOfOneUserStay) {
    const std::string V = temp / "V";
    if (!Mounted(V)) GTEST_SKIP() << "mounting is not allowed here";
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
    ListingSeen seen;
    Empty(V, &seen);
    EXPECT_EQ(ReadTrash(V + "/.Trash/" + uid).entries,
              (std::map<std::string, std::string>{{"shared-old", "shared-old"},
                                                  {"dir", "dir"}}));
    EXPECT_EQ(ReadTrash(V + "/.Trash-" + uid).entries,
              (std::map<std::string, std::string>{{"own-old", "own-old"}}));
    EXPECT_NE(said.find("'" + V + "/.Trash' stays: it is a trash folder"),
              std::string::npos)
        << said;
    EXPECT_NE(
        said.find("'" + V + "/.Trash-" + uid + "' stays: it is a trash folder"),
        std::string::npos)
        << said;
    EXPECT_FALSE(Exists(trash));
}

TEST_F(TrashRequestTest, HomeTrashOnItsOwnMountIsNeverCarried) {
    const std::string V = temp / "V";
    if (!Mounted(V)) GTEST_SKIP() << "mounting is not allowed here";
    home = V + "/home";
    trash = home + "/.local/share/Trash";
    setenv("HOME", home.c_str(), 1);
    if (!Mounted(trash)) GTEST_SKIP() << "mounting is not allowed here";
    MakeFile(trash + "/kept");
    MakeFolder(home + "/doc");
    MakeFile(home + "/doc/a");
    MakeFolder(home + "/.local/share/app");
    ListingSeen seen;
    Empty(home, &seen);
    EXPECT_EQ(ReadFile(trash + "/kept"), "");
    const TrashContents used = ReadTrash(V + "/.Trash-" + uid);
    EXPECT_EQ(used.entries,
              (std::map<std::string, std::string>{
                  {"doc", "home/doc"}, {"app", "home/.local/share/app"}}));
    EXPECT_NE(said.find("'" + trash + "' stays: it is a mount point"),
              std::string::npos)
        << said;
}

TEST_F(TrashRequestTest, TargetThroughABindMountOfTheHomeFileSystem) {
    const std::string V = temp / "V";
    if (!Mounted(V)) GTEST_SKIP() << "mounting is not allowed here";
    home = V + "/home";
    trash = home + "/.local/share/Trash";
    setenv("HOME", home.c_str(), 1);
    MakeFolder(trash);
    MakeFolder(V + "/data/T/S");
    MakeFile(V + "/data/T/a");
    MakeFile(V + "/data/T/S/b");
    const std::string B = temp / "B";
    if (!Mounted(B, V + "/data")) GTEST_SKIP() << "bind mounts not allowed";
    ListingSeen seen;
    const TrashResult result = Empty(B + "/T", &seen);
    EXPECT_EQ(result.went, 3u) << said;
    EXPECT_EQ(ReadTrash(B + "/.Trash-" + uid).entries,
              (std::map<std::string, std::string>{{"a", "T/a"}, {"S", "T/S"}}));
    EXPECT_TRUE(ReadTrash(trash).entries.empty());
}

TEST_F(TrashRequestTest, FolderNoLongerTheOneListedKeepsEverything) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S");
    MakeFile(T + "/a");
    MakeFile(T + "/S/b");
    MakeFolder(temp / "outside");
    MakeFile(temp / "outside/b", "outside");
    const struct {
        const char* name;
        std::function<void(ListingSeen*)> change;
        std::string blocked;
        std::vector<std::string> kept;
    } cases[] = {
        {"the target switched",
         [&](ListingSeen*) {
             rename(T.c_str(), (temp / "T.old").c_str());
             MakeFolder(T + "/S");
             MakeFile(T + "/a");
         },
         T,
         {T + "/a", T + "/S", temp / "T.old/a"}},
        // S must be entered: a mount point in it, as the listing saw.
        {"a folder on the way switched for a link",
         [&](ListingSeen* seen) {
             seen->mountRoots.insert(T + "/S/b");
             rename((T + "/S").c_str(), (temp / "S.old").c_str());
             MakeLink(temp / "outside", T + "/S");
         },
         T + "/S",
         {temp / "outside/b", temp / "S.old/b", temp / "S.old/c"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(temp / "T.old");
        std::filesystem::remove_all(temp / "S.old");
        MakeFolder(T + "/S");
        MakeFile(T + "/a");
        MakeFile(T + "/S/b");
        MakeFile(T + "/S/c");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        c.change(&seen);
        Run(items, T, &seen);
        EXPECT_NE(said.find("binit: '" + c.blocked +
                            "' stays: it is no longer the folder that was "
                            "listed: nothing in it moves\n"),
                  std::string::npos)
            << c.name << ": " << said;
        for (const std::string& path : c.kept) {
            EXPECT_TRUE(Exists(path)) << c.name << ": " << path;
        }
        EXPECT_EQ(ReadFile(temp / "outside/b"), "outside");
    }
}

// The listing saw a folder whose identity is now a trash folder's (its
// inode reused by a trash made since): only what is there now counts.
TEST_F(TrashRequestTest, AnIdentityReusedByATrashIsNotTakenForIt) {
    const std::string T = temp / "T";
    const struct {
        const char* name;
        bool remove;  // the folder is deleted after the listing
        std::string said;
    } cases[] = {
        {"deleted", true,
         "binit: cannot move '" + T + "/S' to the Trash: it vanished\n"},
        {"still there", false, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        MakeFolder(T + "/S");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/a");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        if (c.remove) std::filesystem::remove_all(T + "/S");
        struct stat about;
        ASSERT_EQ(stat(trash.c_str(), &about), 0);
        seen.folders[T + "/S"] = {about.st_dev, about.st_ino};
        const TrashResult result = Run(items, T, &seen);
        EXPECT_EQ(said.find("trash folder"), std::string::npos)
            << c.name << ": " << said;
        EXPECT_FALSE(Exists(T + "/S")) << c.name;
        EXPECT_EQ(result.went, c.remove ? 1u : 2u) << c.name;
        if (!c.said.empty()) {
            EXPECT_NE(said.find(c.said), std::string::npos)
                << c.name << ": " << said;
        }
    }
}

TEST_F(TrashRequestTest, DryRunShowsThePlanAndMovesNothing) {
    const std::string T = temp / "T";
    MakeFolder(T + "/S/M");
    MakeFile(T + "/new\nline");
    MakeFile(T + "/S/b");
    ListingSeen seen;
    const std::vector<std::string> items = PostOrder(T, &seen);
    seen.mountRoots.insert(T + "/S/M");
    const TrashResult result = Run(items, T, &seen, 1);
    EXPECT_EQ(shown, T + "/new\\nline\n" + T + "/S/b\n");
    EXPECT_EQ(result.went, 0u);
    EXPECT_EQ(PostOrder(T), items);
    EXPECT_FALSE(Exists(trash));
}

}  // namespace
