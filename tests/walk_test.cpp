// The tree walker on the fake: visit order, stops, links, lengths, and names
// that a code page conversion turned into something else.
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_win32.h"
#include "tests/fake_tree.h"

namespace {

// Records every visit and answers 0 for the path `stopAt`.
struct Recorder {
    std::vector<std::string> visits;
    std::vector<DWORD> attributes;
    std::string stopAt;
};

int Record(const char* path, const WIN32_FIND_DATAA* record, void* context) {
    Recorder* recorder = static_cast<Recorder*>(context);
    recorder->visits.push_back(path);
    recorder->attributes.push_back(record->dwFileAttributes);
    return recorder->stopAt != path;
}

void ExpectEveryHandleClosedOnce() {
    const FakeHandles handles = FakeHandleCounts();
    EXPECT_EQ(handles.opened, handles.closed);
    EXPECT_EQ(handles.badCloses, 0);
    EXPECT_EQ(handles.badUses, 0);
}

struct WalkCase {
    const char* name;
    std::vector<std::string> tree;    // under kRoot, in listing order
    std::function<void()> stage;      // faults and attributes, if any
    std::string stopAt;               // relative; the visitor says 0 here
    std::vector<std::string> visits;  // relative, in order
    int result;
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << c.name;
}

class WalkTest : public testing::TestWithParam<WalkCase> {
  protected:
    void SetUp() override { FakeReset(); }
};

TEST_P(WalkTest, VisitsExactlyTheseEntriesInThisOrder) {
    const WalkCase& c = GetParam();
    MakeTree(c.tree);
    if (c.stage) c.stage();
    Recorder recorder;
    if (!c.stopAt.empty()) recorder.stopAt = W(c.stopAt);

    const int result = WalkDirectoryTree(W("T").c_str(), Record, &recorder);

    EXPECT_EQ(Relative(recorder.visits), c.visits);
    EXPECT_EQ(result, c.result);
    ExpectEveryHandleClosedOnce();
}

const WalkCase kWalkCases[] = {
    {"EmptyFolderVisitsOnlyItself", {"T/"}, nullptr, "", {"T"}, 1},
    {"PostOrderInListingOrder",
     {"T/", "T/a", "T/S/", "T/S/c", "T/b"},
     nullptr,
     "",
     {"T/a", "T/S/c", "T/S", "T/b", "T"},
     1},
    {"ListingOrderIsNotSorted",
     {"T/", "T/z", "T/a", "T/m/", "T/B"},
     nullptr,
     "",
     {"T/z", "T/a", "T/m", "T/B", "T"},
     1},
    {"DeepFolderComesAfterAllItHolds",
     {"T/", "T/A/", "T/A/B/", "T/A/B/C/", "T/A/B/C/f", "T/A/B/g", "T/A/h"},
     nullptr,
     "",
     {"T/A/B/C/f", "T/A/B/C", "T/A/B/g", "T/A/B", "T/A/h", "T/A", "T"},
     1},
    {"NamesThatOnlyLookLikeDotEntries",
     {"T/", "T/.f", "T/....", "T/..g", "T/.../", "T/.../in", "T/.x/", "T/..x/",
      "T/..x/y"},
     nullptr,
     "",
     {"T/.f", "T/....", "T/..g", "T/.../in", "T/...", "T/.x", "T/..x/y",
      "T/..x", "T"},
     1},
    {"HiddenSystemAndReadOnlyAreOrdinary",
     {"T/"},
     [] {
         FakeAdd(W("T/h"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
         FakeAdd(W("T/S"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
         FakeAddFile(W("T/S/in"));
     },
     "",
     {"T/h", "T/S/in", "T/S", "T"},
     1},
    {"LinkToFolderIsVisitedNotEntered",
     {"T/", "T/a"},
     [] {
         FakeAdd(W("T/L"),
                 FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
         FakeAddFile(W("T/L/outside"));
         FakeAdd(W("T/l"), FILE_ATTRIBUTE_REPARSE_POINT);
         FakeAddFile(W("T/b"));
     },
     "",
     {"T/a", "T/L", "T/l", "T/b", "T"},
     1},
    {"VisitorStopAtFileEndsEverythingAbove",
     {"T/", "T/a", "T/E/", "T/E/x", "T/S/", "T/S/b", "T/S/c", "T/d"},
     nullptr,
     "T/S/b",
     {"T/a", "T/E/x", "T/E", "T/S/b"},
     0},
    {"VisitorStopAtFolderEndsEverythingAbove",
     {"T/", "T/a", "T/S/", "T/S/b", "T/d"},
     nullptr,
     "T/S",
     {"T/a", "T/S/b", "T/S"},
     0},
    {"VisitorResultForTheStartIsTheWalksResult",
     {"T/", "T/a"},
     nullptr,
     "T",
     {"T/a", "T"},
     0},
    {"UnreadableSubfolderStopsTheWalk",
     {"T/", "T/a", "T/E/", "T/E/x", "T/U/", "T/U/in", "T/b"},
     [] { FakeInjectFault(FakeFindFirstFile, 0, true, W("T/U")); },
     "",
     {"T/a", "T/E/x", "T/E"},
     0},
    {"UnreadableStartVisitsNothing",
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeFindFirstFile, 0, true, W("T")); },
     "",
     {},
     0},
    {"FailingNextEndsTheListingLikeItsEnd",
     {"T/", "T/a", "T/b", "T/c"},
     // "..", then a; the third fetch fails.
     [] { FakeInjectFault(FakeFindNextFile, 2, false, W("T")); },
     "",
     {"T/a", "T"},
     1},
    {"FailingNextInSubfolderKeepsTheWalkGoing",
     {"T/", "T/S/", "T/S/a", "T/S/b", "T/c"},
     [] { FakeInjectFault(FakeFindNextFile, 1, false, W("T/S")); },
     "",
     {"T/S", "T/c", "T"},
     1},
    {"ListingWithoutDotEntriesLosesOnlyItsFirstEntry",
     {"T/", "T/V/", "T/V/first/", "T/V/first/x", "T/V/f", "T/V/S/", "T/V/S/y"},
     [] { FakeOmitDotEntries(W("T/V")); },
     "",
     {"T/V/f", "T/V/S/y", "T/V/S", "T/V", "T"},
     1},
    // Names as a lossy code page conversion lists them. One holding a
    // character no name can hold, or a file listed as "." or "..", is not
    // the entry's name: the walk stops there as at an unreadable folder.
    {"NameHoldingASeparatorStopsTheWalk",
     {"T/", "T/a", "T/x", "T/b", "S/", "S/s"},
     [] { FakeSetListedName(W("T/x"), "../S"); },
     "",
     {"T/a"},
     0},
    {"NameInASubfolderStopsEverythingAbove",
     {"T/", "T/a", "T/S/", "T/S/b", "T/S/x", "T/S/c", "T/d"},
     [] { FakeSetListedName(W("T/S/x"), "/"); },
     "",
     {"T/a", "T/S/b"},
     0},
    {"FileListedAsDotDotStopsTheWalk",
     {"T/", "T/a", "T/x", "T/b"},
     [] { FakeSetListedName(W("T/x"), ".."); },
     "",
     {"T/a"},
     0},
    {"FileListedAsDotStopsTheWalk",
     {"T/", "T/a", "T/x", "T/b"},
     [] { FakeSetListedName(W("T/x"), "."); },
     "",
     {"T/a"},
     0},
    // A folder listed as ".." cannot be told from the parent: skipped, so
    // nothing in it or above it is reached through that name.
    {"FolderListedAsDotDotIsSkipped",
     {"T/", "T/a", "T/D/", "T/D/in", "T/b"},
     [] { FakeSetListedName(W("T/D"), ".."); },
     "",
     {"T/a", "T/b", "T"},
     1},
};

INSTANTIATE_TEST_SUITE_P(Trees, WalkTest, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WalkTest, FolderIsVisitedWithItsOwnDotRecord) {
    FakeReset();
    FakeAdd(W("T"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    FakeAddFile(W("T/a"));
    Recorder recorder;
    ASSERT_EQ(WalkDirectoryTree(W("T").c_str(), Record, &recorder), 1);
    ASSERT_EQ(recorder.attributes.size(), 2u);
    EXPECT_EQ(recorder.attributes[0], 0u);
    EXPECT_EQ(recorder.attributes[1],
              DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN});
}

TEST(IsDotEntryTest, OnlyDotAndDotDot) {
    const struct {
        const char* name;
        int expected;
    } cases[] = {{".", 1},  {"..", 1}, {"...", 0}, {".x", 0},  {"..x", 0},
                 {"x.", 0}, {"", 0},   {"a", 0},   {"x..", 0}, {". ", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsDotEntry(c.name), c.expected) << '"' << c.name << '"';
    }
}

// Paths near MAX_PATH, built from the longest names a folder can hold.
class WalkLengthTest : public testing::Test {
  protected:
    void SetUp() override { FakeReset(); }

    // Adds folders below `top` until the path is `length` characters long,
    // and returns that path.
    static std::string AddFolderChain(const std::string& top, size_t length) {
        const size_t longestName = sizeof(WIN32_FIND_DATAA::cFileName) - 1;
        std::string path = top;
        char letter = 'a';
        while (path.size() < length) {
            const size_t room = length - path.size() - 1;
            // Never leave a remainder too short for a separator and a name.
            size_t name = room > longestName ? longestName : room;
            if (room > longestName && room - longestName < 2) name -= 2;
            path += "/" + std::string(name, letter++);
            FakeAddFolder(path);
        }
        return path;
    }

    static std::vector<std::string> Walk(const std::string& top) {
        Recorder recorder;
        lastResult = WalkDirectoryTree(top.c_str(), Record, &recorder);
        return recorder.visits;
    }

    static int lastResult;
};

int WalkLengthTest::lastResult = 0;

TEST_F(WalkLengthTest, LongestFolderWhosePatternFitsIsWalked) {
    // The folder, "/*.*" and the NUL fill the buffer exactly.
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 5);
    FakeAddFile(deep + "/f");
    const std::vector<std::string> visits = Walk(W("T"));
    ASSERT_FALSE(visits.empty());
    EXPECT_EQ(visits.front(), deep + "/f");
    EXPECT_EQ(visits.back(), W("T"));
    EXPECT_EQ(lastResult, 1);
}

TEST_F(WalkLengthTest, FolderOneCharacterTooLongStopsTheWalk) {
    FakeAddFile(W("T/before"));
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 4);
    FakeAddFile(deep + "/f");
    FakeAddFile(W("T/after"));
    EXPECT_EQ(Walk(W("T")), std::vector<std::string>{W("T/before")});
    EXPECT_EQ(lastResult, 0);
    for (const std::string& call : FakeLog()) {
        EXPECT_LT(call.size(), sizeof "FindFirstFileA()" - 1 + MAX_PATH);
    }
    ExpectEveryHandleClosedOnce();
}

TEST_F(WalkLengthTest, EntryPathFillingTheBufferIsVisited) {
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 5);
    // The path of "deep/xyz" and its NUL take the whole buffer.
    FakeAddFile(deep + "/xyz");
    const std::vector<std::string> visits = Walk(W("T"));
    ASSERT_FALSE(visits.empty());
    EXPECT_EQ(visits.front(), deep + "/xyz");
    EXPECT_EQ(visits.front().size(), size_t{MAX_PATH - 1});
    EXPECT_EQ(lastResult, 1);
}

TEST_F(WalkLengthTest, EntryPathOneCharacterTooLongStopsTheWalk) {
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 5);
    FakeAddFile(deep + "/a");
    FakeAddFile(deep + "/wxyz");
    FakeAddFile(deep + "/b");
    FakeAddFile(W("T/after"));
    EXPECT_EQ(Walk(W("T")), std::vector<std::string>{deep + "/a"});
    EXPECT_EQ(lastResult, 0);
    ExpectEveryHandleClosedOnce();
}

}  // namespace
