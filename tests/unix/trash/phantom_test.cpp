// An info file with no entry in files/, met at the name an entry takes: it
// is cleared only once it is ten minutes old (a younger one may be another
// request's, whose entry is on its way), and only when the file removed is
// the very file looked at, told by its inode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

const char kStale[] =
    "[Trash Info]\nPath=/gone\nDeletionDate=2020-01-01T00:00:00\n";
const char kTheirs[] =
    "[Trash Info]\nPath=/theirs\nDeletionDate=2020-01-01T00:00:00\n";

// Sets the modification time of `path` to `when`.
void SetTime(const std::string& path, const struct timespec& when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path;
}

// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names = DirectoryOrder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

class PhantomTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        setenv("BINIT_POOL", "1", 1);
        T = temp / "T";
        MakeFolder(T);
        MakeFile(T + "/a", "a");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        info = trash + "/info/a.trashinfo";
        MakeFile(info, kStale);
    }

    std::string T, info;
};

// Just under ten minutes old, the info file may be another request's: it
// stays and the entry takes the next name; just over, it refers to nothing
// and its name is taken.
TEST_F(PhantomTest, ClearedOnlyOnceTenMinutesOld) {
    const struct {
        int age;  // seconds
        bool cleared;
    } cases[] = {{9 * 60 + 30, false}, {10 * 60 + 30, true}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(trash + "/files");
        std::filesystem::remove_all(trash + "/info");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/a", "a");
        MakeFile(info, kStale);
        struct timespec then;
        clock_gettime(CLOCK_REALTIME, &then);
        then.tv_sec -= c.age;
        SetTime(info, then);
        const RunResult result = Empty(T);
        EXPECT_EQ(result.ran, 1) << c.age << ": " << said;
        EXPECT_EQ(said, "") << c.age;
        const std::string took = c.cleared ? "a" : "a.2";
        EXPECT_EQ(ReadTrash(trash).entries,
                  (std::map<std::string, std::string>{{took, T + "/a"}}))
            << c.age;
        EXPECT_EQ(ReadFile(trash + "/files/" + took), "a") << c.age;
        EXPECT_EQ(NamesIn(trash + "/info"),
                  c.cleared ? (std::vector<std::string>{"a.trashinfo"})
                            : (std::vector<std::string>{"a.2.trashinfo",
                                                        "a.trashinfo"}))
            << c.age;
        if (!c.cleared) {
            EXPECT_EQ(ReadFile(info), kStale) << c.age;
        }
    }
}

// Another request meets the same phantom at once, between the look at it
// and its setting aside: it clears it first, or it puts a new info file of
// its own there, with the very same modification time. Either way the name
// is passed over and the entry takes the next one; a file set aside that
// is not the one looked at (another inode) is put back, whole.
struct Race {
    std::string info;
    struct timespec when;
    bool replaces = false;
    bool done = false;
} race;

void RaceBeforeTheSettingAside(SysCall call) {
    if (race.done || call != SysRenameat2) return;
    if (!race.replaces) {
        race.done = unlink(race.info.c_str()) == 0;
        return;
    }
    const std::string fresh = race.info + ".fresh";
    MakeFile(fresh, kTheirs);
    SetTime(fresh, race.when);
    race.done = rename(fresh.c_str(), race.info.c_str()) == 0;
}

TEST_F(PhantomTest, AnotherRequestAtTheSameNameMeanwhile) {
    for (const bool replaces : {false, true}) {
        const std::string label = replaces ? "replaced" : "cleared";
        std::filesystem::remove_all(trash + "/files");
        std::filesystem::remove_all(trash + "/info");
        MakeFolder(trash + "/files");
        MakeFolder(trash + "/info");
        MakeFile(T + "/a", "a");
        MakeFile(info, kStale);
        struct timespec then;
        clock_gettime(CLOCK_REALTIME, &then);
        then.tv_sec -= 3600;
        SetTime(info, then);
        race = Race();
        race.info = info;
        race.when = then;
        race.replaces = replaces;
        SysCallHook = RaceBeforeTheSettingAside;
        const RunResult result = Empty(T);
        SysResetFaults();
        ASSERT_TRUE(race.done) << label;
        EXPECT_EQ(result.ran, 1) << label << ": " << said;
        EXPECT_EQ(said, "") << label;
        EXPECT_EQ(ReadFile(trash + "/files/a.2"), "a") << label;
        EXPECT_EQ(NamesIn(trash + "/files"), std::vector<std::string>{"a.2"})
            << label;
        if (replaces) {
            EXPECT_EQ(ReadFile(info), kTheirs) << label;
            EXPECT_EQ(
                NamesIn(trash + "/info"),
                (std::vector<std::string>{"a.2.trashinfo", "a.trashinfo"}))
                << label;
        } else {
            EXPECT_EQ(NamesIn(trash + "/info"),
                      std::vector<std::string>{"a.2.trashinfo"})
                << label;
        }
    }
}

}  // namespace
