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

TEST_F(TrashRequestTest, HomeTrashInTheTreeStaysWithWhatItHolds) {
    // The user empties the home folder itself.
    MakeFolder(trash + "/files/old");
    MakeFolder(trash + "/info");
    MakeFile(trash + "/files/old/x", "old");
    MakeFile(trash + "/info/old.trashinfo", "[Trash Info]\nPath=/old\n");
    MakeFolder(home + "/.local/share/app");
    MakeFile(home + "/.local/share/app/data");
    MakeFile(home + "/file");
    for (const bool listed : {true, false}) {
        const size_t before = ReadTrash(trash).entries.size();
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(home, &seen);
        const TrashResult result = Run(items, home, listed ? &seen : nullptr);
        EXPECT_EQ(ReadFile(trash + "/files/old/x"), "old");
        EXPECT_EQ(ReadFile(trash + "/info/old.trashinfo"),
                  "[Trash Info]\nPath=/old\n");
        EXPECT_FALSE(Exists(home + "/file"));
        EXPECT_FALSE(Exists(home + "/.local/share/app"));
        EXPECT_EQ(ReadTrash(trash).entries.size(), before + 2);
        EXPECT_EQ(
            said,
            "binit: '" + trash + "' stays: it is a trash folder\nbinit: " +
                std::to_string(result.went) + " items moved to the Trash, " +
                std::to_string(items.size() - result.went) + " stay\n");
        MakeFolder(home + "/.local/share/app");
        MakeFile(home + "/file");
    }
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
