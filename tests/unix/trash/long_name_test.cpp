// Names at the trash's limit: an entry's info file is NAME.trashinfo, so
// a name in files/ has at most 255 - 10 = 245 bytes. A 245-byte name is
// kept, a 246-byte one is cut by one byte (back to a whole character in
// UTF-8), and a number added to a name taken makes room for itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/trash_text.h"

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

const struct LongName {
    const char* what;
    std::string name;
    unsigned attempt;       // 0: the first name tried; 1: the name with .2
    std::string candidate;  // in files/
} kLongNames[] = {
    {"245 bytes", std::string(245, 'a'), 0, std::string(245, 'a')},
    {"246 bytes", std::string(246, 'b'), 0, std::string(245, 'b')},
    {"246 bytes with an extension", std::string(242, 'c') + ".txt", 0,
     std::string(241, 'c') + ".txt"},
    {"246 bytes of two-byte letters", Repeat("\xc3\xa9", 123), 0,
     Repeat("\xc3\xa9", 122)},
    {"245 bytes, taken", std::string(245, 'd'), 1,
     std::string(243, 'd') + ".2"},
    {"246 bytes, taken", std::string(246, 'e'), 1,
     std::string(243, 'e') + ".2"},
};

TEST(LongNameTest, TheNameInFilesLeavesRoomForTheInfoSuffix) {
    for (const LongName& c : kLongNames) {
        const std::string candidate = TrashName(c.name, c.attempt);
        EXPECT_EQ(candidate, c.candidate) << c.what;
        EXPECT_LE(candidate.size() + sizeof ".trashinfo" - 1, 255u) << c.what;
    }
}

class LongNameRequestTest : public TrashFixture {};

// Each of them goes to the trash under the name above, with its info file,
// and nothing stays. A name taken is taken in files/ by an entry someone
// else left there, with no info file.
TEST_F(LongNameRequestTest, EveryLongNameGoesToTheTrash) {
    const std::string T = temp / "T";
    MakeFolder(T);
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    std::map<std::string, std::string> expected;
    std::vector<std::string> taken;
    for (const LongName& c : kLongNames) {
        MakeFile(T + "/" + c.name, c.what);
        if (c.attempt) {
            taken.push_back(TrashName(c.name, 0));
            MakeFile(trash + "/files/" + taken.back(), "someone else's");
        }
        expected[c.candidate] = T + "/" + c.name;
    }
    const RunResult result = Empty(T);
    EXPECT_EQ(result.ran, 1) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(result.counts.went, std::size(kLongNames));
    EXPECT_EQ(TreeOf(T), std::vector<std::string>{});
    const TrashContents contents = ReadTrash(trash);
    EXPECT_EQ(contents.entries, expected);
    EXPECT_TRUE(contents.withoutEntry.empty());
    std::vector<std::string> withoutInfo = contents.withoutInfo;
    std::sort(withoutInfo.begin(), withoutInfo.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(withoutInfo, taken);
    for (const LongName& c : kLongNames) {
        EXPECT_EQ(ReadFile(trash + "/files/" + c.candidate), c.what) << c.what;
    }
    for (const std::string& name : taken) {
        EXPECT_EQ(ReadFile(trash + "/files/" + name), "someone else's");
    }
}

}  // namespace
