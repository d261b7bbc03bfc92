// The freedesktop.org Trash on real folders, with a throwaway data home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/win32.h"
#include "platform/posix/trash.h"
#include "tests/posix/temp_folder.h"

namespace {

TEST(TrashPathTest, EscapesAllButUnreservedBytesAndSlash) {
    const struct {
        std::string path;
        std::string encoded;
    } cases[] = {
        {"/home/u/a b", "/home/u/a%20b"},
        {"/x/100%", "/x/100%25"},
        {"/x/line\nbreak", "/x/line%0Abreak"},
        {"/x/\xc3\xa9t\xc3\xa9", "/x/%C3%A9t%C3%A9"},
        {"/x/\xff\x80", "/x/%FF%80"},
        {"/x/back\\slash", "/x/back%5Cslash"},
        {"rel/-._~/", "rel/-._~/"},
        {"/x/#?&=+", "/x/%23%3F%26%3D%2B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeTrashPath(c.path), c.encoded);
        std::string decoded;
        ASSERT_TRUE(DecodeTrashPath(c.encoded, &decoded));
        EXPECT_EQ(decoded, c.path);
    }
}

TEST(TrashPathTest, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    std::string decoded;
    ASSERT_TRUE(DecodeTrashPath(EncodeTrashPath(all), &decoded));
    EXPECT_EQ(decoded, all);
    EXPECT_EQ(EncodeTrashPath(all).find_first_of("\n\r %\x7f"),
              EncodeTrashPath(all).find('%'));
}

TEST(TrashPathTest, MalformedEscapesAreRejected) {
    for (const char* bad : {"%", "/a%4", "%zz", "%G0", "/a%%41"}) {
        std::string decoded;
        EXPECT_FALSE(DecodeTrashPath(bad, &decoded)) << bad;
    }
}

TEST(TrashNameTest, FreeNamesKeepTheExtension) {
    const std::string x245(245, 'x');
    const struct {
        std::string name;
        unsigned attempt;
        std::string candidate;
    } cases[] = {
        {"index.js", 0, "index.js"},
        {"index.js", 1, "index.2.js"},
        {"index.js", 999, "index.1000.js"},
        {".bashrc", 1, ".bashrc.2"},
        {"Makefile", 2, "Makefile.3"},
        {"a.tar.gz", 1, "a.tar.2.gz"},
        {std::string(255, 'x'), 0, x245},
        {std::string(255, 'x'), 1, std::string(243, 'x') + ".2"},
        {std::string(251, 'x') + ".txt", 1, std::string(239, 'x') + ".2.txt"},
        {"a." + std::string(40, 'e'), 1, "a." + std::string(40, 'e') + ".2"},
    };
    for (const auto& c : cases) {
        const std::string candidate = TrashName(c.name, c.attempt);
        EXPECT_EQ(candidate, c.candidate) << c.name << " " << c.attempt;
        EXPECT_LE(candidate.size() + sizeof ".trashinfo" - 1, 255u);
    }
}

TEST(TrashInfoTest, DeletionDateIsLocalTime) {
    const time_t when = 1798000000;
    struct tm local;
    localtime_r(&when, &local);
    char expected[32];
    strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &local);
    EXPECT_EQ(FormatDeletionDate(when), expected);
    EXPECT_EQ(TrashInfoText("/a b", "2026-12-22T10:00:00"),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2026-12-22T10:00:00\n");
}

// A data home of the test's own, on the same file system as its trees.
class TrashTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = {Saved("HOME"), Saved("XDG_DATA_HOME"), Saved("DISPLAY"),
                  Saved("WAYLAND_DISPLAY")};
        setenv("HOME", (temp / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (temp / "home/data").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        MakeFolder(temp / "home");
        trash = temp / "home/data/Trash";
    }
    void TearDown() override {
        for (const auto& variable : saved_) {
            if (variable.second.empty()) {
                unsetenv(variable.first.c_str());
            } else {
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            }
        }
    }

    // Trashes each path in one request; returns what failed, with reasons.
    std::vector<std::string> Trash(const std::vector<std::string>& items) {
        std::string from;
        for (const std::string& item : items) from += item + '\0';
        from += '\0';
        TrashRequest request;
        BeginTrashRequest(&request, CommonFolder(from.c_str()));
        std::vector<std::string> refused;
        for (const std::string& item : items) {
            std::string reason;
            if (!TrashItem(&request, item, &reason)) {
                refused.push_back(item + ": " + reason);
            }
        }
        EndTrashRequest(&request);
        return refused;
    }

    std::string Info(const std::string& trashFolder, const std::string& name) {
        return ReadFile(trashFolder + "/info/" + name + ".trashinfo");
    }

    static std::string PathLine(const std::string& info) {
        std::smatch match;
        std::regex_search(info, match, std::regex("\nPath=([^\n]*)\n"));
        return match.size() > 1 ? match[1].str() : "";
    }

    TempFolder temp;
    std::string trash;

  private:
    static std::pair<std::string, std::string> Saved(const char* name) {
        const char* value = getenv(name);
        return {name, value ? value : ""};
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(TrashTest, EntryMovesWithItsInfoFile) {
    MakeFolder(temp / "T");
    MakeFile(temp / "T/a b", "content");
    EXPECT_TRUE(Trash({temp / "T/a b"}).empty());
    EXPECT_FALSE(Exists(temp / "T/a b"));
    EXPECT_EQ(ReadFile(trash + "/files/a b"), "content");
    const std::string info = Info(trash, "a b");
    EXPECT_TRUE(std::regex_match(
        info, std::regex("\\[Trash Info\\]\nPath=[^\n]*\nDeletionDate="
                         "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    EXPECT_EQ(PathLine(info), EncodeTrashPath(temp / "T/a b"));
    struct stat about;
    ASSERT_EQ(stat(trash.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, ThousandsOfOneNameGetDistinctNames) {
    std::vector<std::string> items;
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = temp / ("pkg" + std::to_string(i));
        MakeFolder(folder);
        MakeFile(folder + "/index.js", std::to_string(i));
        items.push_back(folder + "/index.js");
    }
    EXPECT_TRUE(Trash(items).empty());
    for (int i = 0; i < 3000; ++i) {
        const std::string name =
            i == 0 ? "index.js" : "index." + std::to_string(i + 1) + ".js";
        EXPECT_EQ(ReadFile(trash + "/files/" + name), std::to_string(i));
        EXPECT_EQ(PathLine(Info(trash, name)), EncodeTrashPath(items[i]));
    }
}

TEST_F(TrashTest, NothingInFilesIsEverReplaced) {
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    MakeFile(trash + "/files/a", "left by another tool, without info");
    MakeFile(trash + "/info/b.trashinfo", "[Trash Info]\n");
    MakeFile(temp / "a", "mine");
    MakeFile(temp / "b", "mine too");
    EXPECT_TRUE(Trash({temp / "a", temp / "b"}).empty());
    EXPECT_EQ(ReadFile(trash + "/files/a"),
              "left by another tool, without info");
    EXPECT_FALSE(Exists(trash + "/info/a.trashinfo"));
    EXPECT_EQ(ReadFile(trash + "/files/a.2"), "mine");
    EXPECT_EQ(PathLine(Info(trash, "a.2")), EncodeTrashPath(temp / "a"));
    EXPECT_EQ(ReadFile(trash + "/info/b.trashinfo"), "[Trash Info]\n");
    EXPECT_EQ(ReadFile(trash + "/files/b.2"), "mine too");
}

TEST_F(TrashTest, RefusedEntriesStayAndLeaveNoInfo) {
    MakeFile(temp / "keep");
    MakeFolder(trash + "/files/old");
    MakeFile(trash + "/files/old/x");
    const struct {
        std::string item;
        std::string reason;
    } cases[] = {
        {temp / "vanished", "No such file or directory"},
        {trash + "/files/old/x", "it is in the trash"},
        {trash + "/files", "it is in the trash"},
        {trash, "it is in the trash"},
        {temp / "home/data", "it holds the trash"},
        {temp / "home", "it holds the trash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trash({c.item}),
                  std::vector<std::string>{c.item + ": " + c.reason});
    }
    for (const auto& c : cases) {
        if (c.item != temp / "vanished") {
            EXPECT_TRUE(Exists(c.item));
        }
    }
    EXPECT_EQ(ReadFile(trash + "/files/old/x"), "");
    EXPECT_TRUE(Trash({temp / "keep"}).empty());
    EXPECT_TRUE(Exists(trash + "/info/keep.trashinfo"));
    // Only the one entry that could go has an info file.
    int infos = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(trash + "/info")) {
        (void)entry;
        ++infos;
    }
    EXPECT_EQ(infos, 1);
}

TEST_F(TrashTest, FolderSwitchedForALinkLeadsNowhere) {
    // Listed as T/S/a then T/S, as a walk of T lists them; then S is
    // switched for a link to a folder outside T.
    MakeFolder(temp / "outside");
    MakeFile(temp / "outside/a", "not to be touched");
    MakeFolder(temp / "T");
    MakeLink(temp / "outside", temp / "T/S");
    EXPECT_EQ(
        Trash({temp / "T/S/a", temp / "T/S"}),
        std::vector<std::string>{temp / "T/S/a" + ": its folder " +
                                 temp / "T/S" + " is not a folder any more"});
    EXPECT_EQ(ReadFile(temp / "outside/a"), "not to be touched");
    // The link itself goes, as any entry does.
    EXPECT_FALSE(Exists(temp / "T/S"));
    EXPECT_TRUE(Exists(trash + "/files/S"));
}

class VolumeTrashTest : public TrashTest {
  protected:
    void SetUp() override {
        TrashTest::SetUp();
        volume = temp / "volume";
        MakeFolder(volume);
        if (!MountTmpfs(volume)) {
            GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        }
        mounted = true;
        MakeFolder(volume + "/dir");
        MakeFile(volume + "/dir/x y", "on the volume");
    }
    void TearDown() override {
        if (mounted) Unmount(volume);
        TrashTest::TearDown();
    }

    std::string volume;
    bool mounted = false;
    const std::string uid = std::to_string(getuid());
};

TEST_F(VolumeTrashTest, EntryGoesToItsVolumesTrashWithARelativePath) {
    EXPECT_TRUE(Trash({volume + "/dir/x y"}).empty());
    const std::string volumeTrash = volume + "/.Trash-" + uid;
    EXPECT_EQ(ReadFile(volumeTrash + "/files/x y"), "on the volume");
    EXPECT_EQ(PathLine(Info(volumeTrash, "x y")), "dir/x%20y");
    EXPECT_FALSE(Exists(trash + "/files"));
}

TEST_F(VolumeTrashTest, SharedTrashIsUsedOnlyWhenStickyAndReal) {
    const struct {
        const char* name;
        std::function<void()> make;
        std::string used;
    } cases[] = {
        {"sticky",
         [&] {
             MakeFolder(volume + "/.Trash");
             chmod((volume + "/.Trash").c_str(), 01777);
         },
         volume + "/.Trash/" + uid},
        {"not sticky",
         [&] {
             MakeFolder(volume + "/.Trash");
             chmod((volume + "/.Trash").c_str(), 0777);
         },
         volume + "/.Trash-" + uid},
        {"a link",
         [&] {
             MakeFolder(volume + "/elsewhere");
             chmod((volume + "/elsewhere").c_str(), 01777);
             MakeLink("elsewhere", volume + "/.Trash");
         },
         volume + "/.Trash-" + uid},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(volume + "/.Trash");
        std::filesystem::remove_all(volume + "/elsewhere");
        std::filesystem::remove_all(volume + "/.Trash-" + uid);
        c.make();
        MakeFile(volume + "/dir/e");
        EXPECT_TRUE(Trash({volume + "/dir/e"}).empty()) << c.name;
        EXPECT_TRUE(Exists(c.used + "/files/e")) << c.name;
        EXPECT_EQ(PathLine(Info(c.used, "e")), "dir/e") << c.name;
    }
}

TEST_F(VolumeTrashTest, MountPointItselfIsRefused) {
    EXPECT_EQ(Trash({volume}),
              std::vector<std::string>{volume + ": it is a mount point"});
    EXPECT_TRUE(Exists(volume + "/dir/x y"));
}

}  // namespace
