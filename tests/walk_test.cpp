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
    {"NoMoreFilesEndsTheListing",
     {"T/", "T/a", "T/b", "T/c"},
     // "..", then a; the third fetch says the listing is at its end.
     [] {
         FakeInjectFault(FakeFindNextFile, 2, false, W("T"),
                         ERROR_NO_MORE_FILES);
     },
     "",
     {"T/a", "T"},
     1},
    // Any other failure leaves the rest of the listing unread: the folder
    // and those enclosing it are not visited, as after a failed opening.
    {"FailingNextStopsTheWalk",
     {"T/", "T/a", "T/b", "T/c"},
     [] { FakeInjectFault(FakeFindNextFile, 2, false, W("T")); },
     "",
     {"T/a"},
     0},
    {"FailingNextInSubfolderStopsEverythingAbove",
     {"T/", "T/a", "T/S/", "T/S/b", "T/S/c", "T/d"},
     // In S: "..", b, then the failure.
     [] { FakeInjectFault(FakeFindNextFile, 2, false, W("T/S")); },
     "",
     {"T/a", "T/S/b"},
     0},
    // "." and ".." are skipped by name: a listing without them (a volume's
    // root) loses nothing.
    {"ListingWithoutDotEntriesKeepsEveryEntry",
     {"T/", "T/V/", "T/V/first/", "T/V/first/x", "T/V/f", "T/V/S/", "T/V/S/y"},
     [] { FakeOmitDotEntries(W("T/V")); },
     "",
     {"T/V/first/x", "T/V/first", "T/V/f", "T/V/S/y", "T/V/S", "T/V", "T"},
     1},
    {"StartWithoutDotEntriesKeepsEveryEntry",
     {"T/", "T/a", "T/S/", "T/S/b"},
     [] { FakeOmitDotEntries(W("T")); },
     "",
     {"T/a", "T/S/b", "T/S", "T"},
     1},
    // Names as a lossy code page conversion lists them. One holding a
    // character no name can hold, or a file listed as "." or "..", is not
    // the entry's name: the entry is left out and the walk goes on; its
    // folder, when it goes, takes it along.
    {"NameHoldingASeparatorIsLeftOut",
     {"T/", "T/a", "T/x", "T/b", "S/", "S/s"},
     [] { FakeSetListedName(W("T/x"), "../S"); },
     "",
     {"T/a", "T/b", "T"},
     1},
    {"NameInASubfolderIsLeftOutOfIt",
     {"T/", "T/a", "T/S/", "T/S/b", "T/S/x", "T/S/c", "T/d"},
     [] { FakeSetListedName(W("T/S/x"), "/"); },
     "",
     {"T/a", "T/S/b", "T/S/c", "T/S", "T/d", "T"},
     1},
    {"FileListedAsDotDotIsLeftOut",
     {"T/", "T/a", "T/x", "T/b"},
     [] { FakeSetListedName(W("T/x"), ".."); },
     "",
     {"T/a", "T/b", "T"},
     1},
    {"FileListedAsDotIsLeftOut",
     {"T/", "T/a", "T/x", "T/b"},
     [] { FakeSetListedName(W("T/x"), "."); },
     "",
     {"T/a", "T/b", "T"},
     1},
    // A folder listed as ".." cannot be told from the parent: skipped, so
    // nothing in it or above it is reached through that name.
    {"FolderListedAsDotDotIsSkipped",
     {"T/", "T/a", "T/D/", "T/D/in", "T/b"},
     [] { FakeSetListedName(W("T/D"), ".."); },
     "",
     {"T/a", "T/b", "T"},
     1},
    // Names Win32 paths cannot reach are ordinary names on this platform.
    {"NamesWin32CannotReachAreOrdinaryHere",
     {"T/", "T/ ", "T/...", "T/a.", "T/a", "T/aux", "T/nul.txt", "T/S./",
      "T/S./in"},
     nullptr,
     "",
     {"T/ ", "T/...", "T/a.", "T/a", "T/aux", "T/nul.txt", "T/S./in", "T/S.",
      "T"},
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

// A folder whose "*.*" pattern is past the limit cannot be listed: it is
// left out, the walk goes on, and its folder takes it along.
TEST_F(WalkLengthTest, FolderOneCharacterTooLongIsLeftOut) {
    FakeAddFile(W("T/before"));
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 4);
    FakeAddFile(deep + "/f");
    FakeAddFile(W("T/after"));
    const std::vector<std::string> visits = Walk(W("T"));
    EXPECT_EQ(lastResult, 1);
    ASSERT_GE(visits.size(), 4u);
    EXPECT_EQ(visits.front(), W("T/before"));
    // The folder holding the long one is visited, the long one is not.
    EXPECT_EQ(visits[1], deep.substr(0, deep.rfind('/')));
    EXPECT_EQ(visits[visits.size() - 2], W("T/after"));
    EXPECT_EQ(visits.back(), W("T"));
    for (const std::string& visit : visits) {
        EXPECT_LT(visit.size(), deep.size()) << visit;
    }
    for (const std::string& call : FakeLog()) {
        EXPECT_LT(call.size(), sizeof "FindFirstFileA()" - 1 + MAX_PATH);
    }
    ExpectEveryHandleClosedOnce();
}

TEST_F(WalkLengthTest, EntryPathOneCharacterTooLongIsLeftOut) {
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 5);
    FakeAddFile(deep + "/a");
    FakeAddFile(deep + "/wxyz");
    FakeAddFile(deep + "/b");
    FakeAddFile(W("T/after"));
    const std::vector<std::string> visits = Walk(W("T"));
    EXPECT_EQ(lastResult, 1);
    ASSERT_GE(visits.size(), 5u);
    EXPECT_EQ(visits[0], deep + "/a");
    EXPECT_EQ(visits[1], deep + "/b");
    EXPECT_EQ(visits[2], deep);
    EXPECT_EQ(visits[visits.size() - 2], W("T/after"));
    EXPECT_EQ(visits.back(), W("T"));
    ExpectEveryHandleClosedOnce();
}

TEST_F(WalkLengthTest, StartWhosePatternIsPastTheLimitVisitsNothing) {
    const std::string deep = AddFolderChain(W("T"), MAX_PATH - 4);
    FakeAddFile(deep + "/f");
    EXPECT_TRUE(Walk(deep).empty());
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(FakeCallCount("FindFirstFileA"), 0);
}

// Windows' limit: MAX_PATH UTF-16 units of the composed path, NUL
// included, whatever the path takes in bytes of the ANSI code page.
const PathRules kWindowsRules = {260, 1, 1};

struct UnitCase {
    const char* name;
    UINT codePage;
    std::string character;  // one character, repeated to fill the path
    size_t units;           // what it counts in UTF-16
};

void PrintTo(const UnitCase& c, std::ostream* out) {
    *out << c.name;
}

class WalkUnitTest : public testing::TestWithParam<UnitCase> {
  protected:
    void SetUp() override { FakeReset(); }
};

// Under kRoot ("/w", 2 units), folders of `character` until the path has
// `length` units; the last name may end in ASCII to hit it exactly.
std::string AddUnitChain(const UnitCase& c, size_t length) {
    std::string path = kRoot;
    size_t units = kRoot.size();
    while (units < length) {
        size_t room = length - units - 1;
        if (room > 60) room = 40;  // leave room for the next separator
        std::string name;
        size_t nameUnits = 0;
        while (nameUnits + c.units <= room) {
            name += c.character;
            nameUnits += c.units;
        }
        name += std::string(room - nameUnits, 'x');
        path += "/" + name;
        units += 1 + room;
        FakeAddFolder(path);
    }
    return path;
}

TEST_P(WalkUnitTest, PathFillingTheLimitIsVisitedOneUnitMoreIsLeftOut) {
    const UnitCase& c = GetParam();
    FakeSetCodePage(c.codePage);
    // The longest folder that can be listed: "\*.*" and the NUL make 260
    // units. Its entry "xyz" makes a path of 259 units, "wxyz" one of 260.
    const std::string folder = AddUnitChain(c, 255);
    FakeAddFile(folder + "/xyz");
    FakeAddFile(folder + "/wxyz");
    Recorder recorder;
    EXPECT_EQ(
        WalkDirectoryTree(kRoot.c_str(), Record, &recorder, kWindowsRules), 1);
    ASSERT_GE(recorder.visits.size(), 2u);
    EXPECT_EQ(recorder.visits[0], folder + "/xyz");
    EXPECT_EQ(recorder.visits[1], folder);
    if (c.character.size() > 1) {
        EXPECT_GT(folder.size(), size_t{300});
    }
    ExpectEveryHandleClosedOnce();
}

const UnitCase kUnitCases[] = {
    {"Ascii", CP_UTF8, "a", 1},
    {"ThreeBytesOneUnit", CP_UTF8, "\xE6\x97\xA5", 1},
    {"FourBytesTwoUnits", CP_UTF8, "\xF0\x9F\x98\x80", 2},
    {"DoubleByteOneUnit", 932, "\x83\x5C", 1},
};

INSTANTIATE_TEST_SUITE_P(CodePages, WalkUnitTest, testing::ValuesIn(kUnitCases),
                         [](const testing::TestParamInfo<UnitCase>& info) {
                             return std::string(info.param.name);
                         });

// Names that a Win32 path cannot reach: a path ending in one names another
// entry, the folder itself or a device. Each is left out; what stands
// beside it is visited; a folder of that kind is not entered.
TEST(WalkWin32NamesTest, NamesWin32CannotReachAreLeftOut) {
    FakeReset();
    MakeTree({"T/",      "T/ ",         "T/...", "T/. .",     "T/.. ",
              "T/a.",    "T/a",         "T/aux", "T/NUL.txt", "T/Com1.tar.gz",
              "T/lpt9",  "T/con .txt",  "T/S./", "T/S./in",   "T/COM0",
              "T/COM10", "T/auxiliary", "T/.x",  "T/a.b",     "T/ a",
              "T/U/",    "T/U/prn",     "T/U/u"});
    Recorder recorder;
    EXPECT_EQ(
        WalkDirectoryTree(W("T").c_str(), Record, &recorder, kWindowsRules), 1);
    EXPECT_EQ(Relative(recorder.visits),
              (std::vector<std::string>{"T/a", "T/COM0", "T/COM10",
                                        "T/auxiliary", "T/.x", "T/a.b", "T/ a",
                                        "T/U/u", "T/U", "T"}));
    ExpectEveryHandleClosedOnce();
}

// In a code page that is not UTF-8, listed names are the code page's forms
// of the entries' names: one best fit changed (ok-\u2102 listed as ok-C,
// \u0141odz as Lodz) names another entry or none, and is left out, its
// neighbours visited; the entry whose name it took is visited once.
TEST(WalkConvertedNamesTest, LookAlikesAreLeftOut) {
    FakeReset();
    FakeSetCodePage(1252);
    MakeTree({"T/", "T/a", "T/ok-\xE2\x84\x82", "T/L\xC5\x82odz/",
              "T/L\xC5\x82odz/in", "T/Lodz", "T/\xC5\x81odz", "T/z"});
    FakeSetListedName(W("T/ok-\xE2\x84\x82"), "ok-C");
    FakeSetListedName(W("T/L\xC5\x82odz"), "Llodz");
    FakeSetListedName(W("T/\xC5\x81odz"), "Lodz");
    PathRules rules = kWindowsRules;
    rules.namesConverted = 1;
    Recorder recorder;
    EXPECT_EQ(WalkDirectoryTree(W("T").c_str(), Record, &recorder, rules), 1);
    EXPECT_EQ(Relative(recorder.visits),
              (std::vector<std::string>{"T/a", "T/Lodz", "T/z", "T"}));
    ExpectEveryHandleClosedOnce();

    // In UTF-8 nothing is looked up again.
    FakeReset();
    MakeTree({"T/", "T/a", "T/b"});
    Recorder utf8;
    EXPECT_EQ(WalkDirectoryTree(W("T").c_str(), Record, &utf8, rules), 1);
    EXPECT_EQ(Relative(utf8.visits),
              (std::vector<std::string>{"T/a", "T/b", "T"}));
    EXPECT_EQ(FakeCallCount("FindFirstFileA"), 1);
}

}  // namespace
