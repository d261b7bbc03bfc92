// An entry moved whole with a mount made inside it between the last look
// at the mount table and its rename: it is put back where it was, with
// nothing of it left in the trash, and what it holds goes one level down.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::map<std::string, std::string> Entries;
typedef std::vector<std::string> Paths;

// The rename of the entry `name` mounts a tmpfs on `mountOn` first.
struct MountAtRename {
    std::string name;
    std::string mountOn;
    bool mounted;
} mountAtRename;

int MountingRenameat2(int from, const char* name, int to, const char* newName,
                      unsigned flags) {
    if (!mountAtRename.mounted && mountAtRename.name == name) {
        mountAtRename.mounted = MountTmpfs(mountAtRename.mountOn);
    }
    return SysCallType<SysRenameat2>::real(from, name, to, newName, flags);
}

class MoveBackTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        canMount_ = CanMountTmpfs(temp / "scratch");
    }
    void TearDown() override {
        SysResetFaults();
        Unmount(temp / "T/zz/m");
        Unmount(trash + "/files/zz/m");
        TrashFixture::TearDown();
    }
    bool canMount_ = false;
};

std::string Stays(const std::string& path, const std::string& why) {
    return "binit: '" + path + "' stays: " + why + "\n";
}

// On one thread and in a pool: the folder carried into the trash with
// the mount is back in place, its info file gone with it, and the trash
// holds exactly what went.
TEST_F(MoveBackTest, AnEntryPutBackLeavesNothingInTheTrash) {
    if (!canMount_) GTEST_SKIP() << "mounting is not allowed here";
    const std::string T = temp / "T";
    for (const char* pool : {"1", "3,0"}) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T + "/zz/m");
        MakeFile(T + "/zz/f", "f");
        MakeFile(T + "/a", "a");
        setenv("BINIT_POOL", pool, 1);
        SysResetFaults();
        mountAtRename = {"zz", T + "/zz/m", false};
        SysReplaceCall<SysRenameat2>(MountingRenameat2);
        const RunResult result = Empty(T);
        SysResetFaults();
        ASSERT_TRUE(mountAtRename.mounted) << pool;
        EXPECT_EQ(result.counts.went, 2u) << pool;
        EXPECT_EQ(result.counts.mountsInTrash, 0u) << pool;
        EXPECT_EQ(result.ran, 0) << pool;
        EXPECT_EQ(TreeOf(T), (Paths{"zz/", "zz/m/"})) << pool;
        EXPECT_EQ(TreeOf(trash),
                  (Paths{"files/", "files/a", "files/f", "info/",
                         "info/a.trashinfo", "info/f.trashinfo"}))
            << pool;
        EXPECT_EQ(ReadTrash(trash).entries,
                  (Entries{{"a", T + "/a"}, {"f", T + "/zz/f"}}))
            << pool;
        EXPECT_EQ(
            said,
            Stays(T + "/zz", "it holds a mount point, made as it was moved") +
                Stays(T + "/zz/m", "it is a mount point") + Summary(2, 1))
            << pool;
        Unmount(T + "/zz/m");
        Unmount(trash + "/files/zz/m");
    }
}

}  // namespace
