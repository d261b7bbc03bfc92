// The trash request's failure paths, each made by the system-call table:
// whatever fails, every entry is in place or in files/ with exactly one
// info file, and nothing else is left.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/sys_calls.h"
#include "tests/posix/temp_folder.h"
#include "tests/trash/trash_fixture.h"

namespace {

class TrashFaultTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        SysResetFaults();
    }
    void TearDown() override {
        SysResetFaults();
        TrashFixture::TearDown();
    }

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
};

TEST_F(TrashFaultTest, EveryFailureLeavesTreeAndTrashConsistent) {
    const struct {
        const char* name;
        SysCall call;
        int countdown, persist, error;
        std::vector<std::string> stay;  // below T
        std::string reason;             // in the refusal of T/a
    } cases[] = {
        // The first rename is T/a's: the list is read from its end.
        {"no RENAME_NOREPLACE, once", SysRenameat2, 0, 0, EINVAL, {}, ""},
        {"no RENAME_NOREPLACE at all", SysRenameat2, 0, 1, ENOSYS, {}, ""},
        {"the rename fails after the info file",
         SysRenameat2,
         0,
         0,
         EIO,
         {"a"},
         "Input/output error"},
        {"another file system",
         SysRenameat2,
         0,
         0,
         EXDEV,
         {"a"},
         "it is on another file system than its trash"},
        {"the info file's write fails",
         SysWrite,
         0,
         0,
         ENOSPC,
         {"a"},
         "cannot write its info file: No space left on device"},
        {"the fallback rename fails too",
         SysRenameat,
         0,
         1,
         EIO,
         {"a", "S"},
         ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(temp / "T");
        std::filesystem::remove_all(trash);
        const std::string T = temp / "T";
        MakeFolder(T + "/S");
        MakeFile(T + "/S/b", "b");
        MakeFile(T + "/a", "a");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        SysResetFaults();
        SysInjectFault(c.call, c.countdown, c.persist, c.error);
        if (c.call == SysRenameat) {
            SysInjectFault(SysRenameat2, 0, 1, EINVAL);
        }
        Run(items, T, &seen);
        SysResetFaults();
        ExpectConsistent(items, c.name);
        for (const std::string& name : {std::string("a"), std::string("S")}) {
            const bool stays =
                std::find(c.stay.begin(), c.stay.end(), name) != c.stay.end();
            EXPECT_EQ(Exists(T + "/" + name), stays) << c.name << " " << name;
        }
        if (!c.reason.empty()) {
            EXPECT_NE(said.find("binit: cannot move '" + T +
                                "/a' to the Trash: " + c.reason + "\n"),
                      std::string::npos)
                << c.name << ": " << said;
        }
    }
}

TEST_F(TrashFaultTest, FolderWhoseRenameFailsGivesUpWhatItHolds) {
    for (const int error : {EXDEV, EACCES, EPERM}) {
        std::filesystem::remove_all(temp / "T");
        std::filesystem::remove_all(trash);
        const std::string T = temp / "T";
        MakeFolder(T + "/S/inner");
        MakeFile(T + "/S/b");
        MakeFile(T + "/S/inner/c");
        ListingSeen seen;
        const std::vector<std::string> items = PostOrder(T, &seen);
        // S is the first rename; what it holds follows.
        SysInjectFault(SysRenameat2, 0, 0, error);
        const TrashResult result = Run(items, T, &seen);
        SysResetFaults();
        ExpectConsistent(items, strerror(error));
        EXPECT_TRUE(Exists(T + "/S")) << error;
        EXPECT_FALSE(Exists(T + "/S/b") || Exists(T + "/S/inner")) << error;
        EXPECT_EQ(result.went, 3u) << error;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (std::map<std::string, std::string>{
                      {"b", T + "/S/b"}, {"inner", T + "/S/inner"}}))
            << error;
    }
}

// Entries deep below the root, their folders not in the list, as a walk
// that stopped leaves them; more levels than stay open.
TEST_F(TrashFaultTest, ClimbingBackPastTheOpenLevels) {
    const std::string T = temp / "T";
    std::string deep = T;
    for (int level = 1; level <= 300; ++level) {
        deep += "/d";
        if (level == 280) MakeFolder(deep), MakeFile(deep + "/h");
    }
    MakeFolder(deep);
    MakeFile(deep + "/f");
    MakeFile(T + "/g");
    const std::string h = deep.substr(0, T.size() + 2 * 280) + "/h";
    // Read from the end: f first, 300 levels down; then h, 20 up through
    // "..", then g at the top.
    const std::vector<std::string> items = {T + "/g", h, deep + "/f"};
    // How many folders the first entry takes to open, for the fault below.
    TrashResult result = Run({deep + "/f"}, T);
    ASSERT_EQ(result.went, 1u) << said;
    const int opensForF = SysCallTable[SysOpenat].calls;
    MakeFile(deep + "/f");
    std::filesystem::remove_all(trash);
    for (const bool moved : {false, true}) {
        std::filesystem::remove_all(trash);
        SysResetFaults();
        // The first ".." after f fails: the request goes back to the root
        // and down again by the path, as when a folder it holds moved.
        if (moved) SysInjectFault(SysOpenat, opensForF, 0, ENOENT);
        result = Run(items, T);
        SysResetFaults();
        EXPECT_EQ(result.went, 3u) << moved << said;
        EXPECT_EQ(said, "") << moved;
        ExpectConsistent(items, moved ? "moved" : "climbed");
        EXPECT_EQ(ReadTrash(trash).entries.size(), 3u);
        MakeFile(deep + "/f");
        MakeFile(h);
        MakeFile(T + "/g");
    }
}

}  // namespace
