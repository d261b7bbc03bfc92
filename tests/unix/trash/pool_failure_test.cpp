// A pool whose every preparing thread fails at once: each leaves its
// entries to the request's own thread at the same moments, and each entry
// is then said to stay, once, in directory order, with nothing of it left
// in the trash. Under ThreadSanitizer, a hand-over to that thread without
// its lock is reported here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

class PoolFailureTest : public TrashFixture {};

// Every info file's write fails: no entry moves, every one is named as
// staying with the reason, and the trash holds no info file.
TEST_F(PoolFailureTest, EveryPreparingThreadFailingAtOnce) {
    const std::string T = temp / "T";
    const int entries = 2000;
    for (const char* pool : {"3,0", "8,0"}) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        for (int at = 0; at < entries; ++at) {
            char name[16];
            snprintf(name, sizeof name, "f-%05d", at);
            MakeFile(T + "/" + name, name);
        }
        const std::vector<std::string> order = DirectoryOrder(T);
        setenv("BINIT_POOL", pool, 1);
        SysResetFaults();
        SysInjectFault(SysWrite, 0, 1, EIO);
        const RunResult result = Empty(T);
        SysResetFaults();
        EXPECT_EQ(result.ran, 0) << pool;
        EXPECT_EQ(result.counts.went, 0u) << pool;
        EXPECT_EQ(result.counts.stayed, static_cast<size_t>(entries)) << pool;
        EXPECT_EQ(DirectoryOrder(T).size(), static_cast<size_t>(entries))
            << pool;
        EXPECT_EQ(TreeOf(trash), (std::vector<std::string>{"files/", "info/"}))
            << pool;
        std::string expected;
        for (const std::string& name : order) {
            expected += "binit: cannot move '" + T + "/" + name +
                        "' to the Trash: the trash folder '" + trash +
                        "' cannot take it: cannot write in its info/ folder: "
                        "Input/output error\n";
        }
        expected += "binit: 0 entries moved to the Trash, 2,000 stay\n";
        EXPECT_EQ(said, expected) << pool;
    }
}

}  // namespace
