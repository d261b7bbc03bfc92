// The whole run, from the command line to the shell request, on the fake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/path_list.h"
#include "driver/collect_path.h"
#include "platform/fake/fake_win32.h"
#include "tests/fake_tree.h"
#include "tests/shift_flags.h"

namespace {

int RunWinMain() {
    return WinMain(nullptr, nullptr, nullptr, 0);
}

const std::vector<std::string> kNoRequest = {};

struct RunCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's own name
    std::vector<std::string> tree;
    std::function<void()> stage;
    // Relative to kRoot: the one request's list, or kNoRequest for none.
    std::vector<std::string> request;
    bool walks;  // whether any listing of a folder is opened
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class RunTest : public testing::TestWithParam<RunCase> {
  protected:
    void SetUp() override { FakeReset(); }
};

TEST_P(RunTest, RequestsExactlyTheseEntries) {
    const RunCase& c = GetParam();
    MakeTree(c.tree);
    FakeSetCurrentFolder(kRoot);
    if (c.stage) c.stage();
    std::vector<std::string> argv = {"binit.exe"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    FakeSetCommandLine(argv);

    EXPECT_EQ(RunWinMain(), 0);

    if (c.request.empty()) {
        EXPECT_TRUE(FakeRequests().empty());
        EXPECT_EQ(FakeCallCount("GetKeyState"), 0);
    } else {
        ASSERT_EQ(FakeRequests().size(), 1u);
        EXPECT_EQ(Relative(FakeRequests()[0].from), c.request);
    }
    int listings = 0;
    for (const std::string& call : FakeLog()) {
        const std::string pattern = std::string(1, PathSeparator) + "*.*)";
        if (call.size() > pattern.size() &&
            call.compare(call.size() - pattern.size(), pattern.size(),
                         pattern) == 0) {
            ++listings;
        }
    }
    EXPECT_EQ(listings > 0, c.walks);
    const FakeHandles handles = FakeHandleCounts();
    EXPECT_EQ(handles.opened, handles.closed);
    EXPECT_EQ(handles.files, handles.filesClosed);
    EXPECT_EQ(handles.badCloses + handles.badUses, 0);
}

const RunCase kRunCases[] = {
    {"TreeGoesWholeButTheTargetStays",
     {"/w/T"},
     {"T/", "T/a", "T/S/", "T/S/b"},
     nullptr,
     {"T/a", "T/S/b", "T/S"},
     true},
    // One folder a run: a second argument may be the rest of an unquoted
    // path with a blank ("C:\Data Backup"), and the first then names
    // another folder.
    {"TwoArgumentsDoNothing",
     {"/w/T", "/w/O"},
     {"T/", "T/a", "O/", "O/x"},
     nullptr,
     kNoRequest,
     false},
    {"UnquotedPathWithABlankDoesNothing",
     {"/w/Data", "Backup"},
     {"Data/", "Data/a", "Data Backup/", "Data Backup/b"},
     nullptr,
     kNoRequest,
     false},
    {"ThreeArgumentsDoNothing",
     {"/w/T", "/w/O", "/w/T/a"},
     {"T/", "T/a", "O/", "O/x"},
     nullptr,
     kNoRequest,
     false},
    {"DotDotInTheTargetIsResolved",
     {"T/S/.."},
     {"T/", "T/a", "T/S/", "T/S/b"},
     nullptr,
     {"T/a", "T/S/b", "T/S"},
     true},
    // A volume's root lists no "." and "..": every entry still goes.
    {"TargetListedWithoutDotEntriesLosesNothing",
     {"/w/T"},
     {"T/", "T/a", "T/S/", "T/S/b"},
     [] { FakeOmitDotEntries(W("T")); },
     {"T/a", "T/S/b", "T/S"},
     true},
    // Volumes are mounted on folders here too, but only Windows' rules
    // name their roots (FolderToWalkTest): a folder in one is emptied.
    {"FolderInAMountedVolumeIsEmptied",
     {"/w/T/S"},
     {"T/", "T/a", "T/S/", "T/S/b"},
     [] { FakeSetVolumeRoot(W("T")); },
     {"T/S/b"},
     true},
    {"RelativeTargetBecomesFullyQualified",
     {"T"},
     {"T/", "T/a", "T/S/", "T/S/b"},
     nullptr,
     {"T/a", "T/S/b", "T/S"},
     true},
    {"EmptyFolderMakesNoRequest", {"/w/T"}, {"T/"}, nullptr, kNoRequest, true},
    {"FileMakesNoWalk", {"/w/f"}, {"f"}, nullptr, kNoRequest, false},
    {"MissingPathMakesNoWalk", {"/w/none"}, {"T/"}, nullptr, kNoRequest, false},
    {"RejectedLookupMakesNoWalk",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeFindFirstFile, 0, false, kRoot); },
     kNoRequest,
     false},
    {"UnqualifiablePathMakesNoWalk",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeGetFullPathName, 0, true); },
     kNoRequest,
     false},
    {"UnreadableTargetMakesNoRequest",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeFindFirstFile, 0, true, W("T")); },
     kNoRequest,
     true},
    {"WhatCameBeforeAnUnreadableFolderStillGoes",
     {"/w/T"},
     {"T/", "T/a", "T/U/", "T/U/x", "T/b"},
     [] { FakeInjectFault(FakeFindFirstFile, 0, true, W("T/U")); },
     {"T/a"},
     true},
    {"LinkGoesItselfAndNothingBehindIt",
     {"/w/T"},
     {"T/", "T/a"},
     [] {
         FakeAdd(W("T/L"),
                 FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
         FakeAddFile(W("T/L/outside"));
     },
     {"T/a", "T/L"},
     true},
    // A link below the target goes itself, wherever it leads.
    {"LinkToTheRootBelowTheTargetGoesItself",
     {"/w/T"},
     {"T/", "T/a", "T/b"},
     [] { FakeAddLink(W("T/J"), "/"); },
     {"T/a", "T/b", "T/J"},
     true},
    // A junction to a drive's root (here the root of all) as the target.
    {"LinkToTheRootDoesNothing",
     {"/w/J"},
     {"T/", "T/a"},
     [] { FakeAddLink(W("J"), "/"); },
     kNoRequest,
     false},
    {"ChainOfLinksToTheRootDoesNothing",
     {"/w/J2"},
     {"T/", "T/a"},
     [] {
         FakeAddLink(W("J"), "/");
         FakeAddLink(W("J2"), W("J"));
     },
     kNoRequest,
     false},
    {"PathThroughALinkToTheRootDoesNothing",
     {"/w/J/w/.."},
     {"T/", "T/a"},
     [] { FakeAddLink(W("J"), "/"); },
     kNoRequest,
     false},
    {"LinkToAFolderEmptiesThatFolder",
     {"/w/J"},
     {"F/", "F/a", "F/S/", "F/S/b", "T/", "T/t"},
     [] { FakeAddLink(W("J"), W("F")); },
     {"J/a", "J/S/b", "J/S"},
     true},
    {"LinkThatLeadsNowhereDoesNothing",
     {"/w/J"},
     {"T/", "T/a"},
     [] { FakeAddLink(W("J"), W("gone")); },
     kNoRequest,
     false},
    {"LoopOfLinksDoesNothing",
     {"/w/J"},
     {"T/", "T/a"},
     [] {
         FakeAddLink(W("J"), W("K"));
         FakeAddLink(W("K"), W("J"));
     },
     kNoRequest,
     false},
    {"UnopenableTargetDoesNothing",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeCreateFile, 0, true); },
     kNoRequest,
     false},
    {"FinalPathThatCannotBeHadDoesNothing",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeGetFinalPathName, 0, true); },
     kNoRequest,
     false},
    {"IdentityThatCannotBeHadDoesNothing",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeInjectFault(FakeGetFileInformation, 0, true); },
     kNoRequest,
     false},
    // The final path, as a code page changed it, names another folder.
    {"FinalPathNamingAnotherFolderDoesNothing",
     {"/w/J"},
     {"\xC5\x81odz/", "\xC5\x81odz/a", "Lodz/", "Lodz/b"},
     [] {
         FakeAddLink(W("J"), W("\xC5\x81odz"));
         FakeSetFinalPath(W("\xC5\x81odz"), W("Lodz"));
     },
     kNoRequest,
     false},
    {"FinalPathNamingNothingDoesNothing",
     {"/w/T"},
     {"T/", "T/a"},
     [] { FakeSetFinalPath(W("T"), W("T?")); },
     kNoRequest,
     false},
    // The root reached by another name, as Wine names a share's root by
    // the folder that holds it: known by what it is.
    {"RootByAnotherNameDoesNothing",
     {"/w/J"},
     {"T/", "T/a"},
     [] {
         FakeAddLink(W("J"), "/");
         FakeAddLink(W("Other"), "/");
         FakeSetFinalPath("/", W("Other"));
     },
     kNoRequest,
     false},
    {"TrailingSeparatorIsTakenOff",
     {"/w/T/"},
     {"T/", "T/a"},
     nullptr,
     {"T/a"},
     true},
    {"TrailingSeparatorsAreTakenOff",
     {"/w/T///"},
     {"T/", "T/a"},
     nullptr,
     {"T/a"},
     true},
    {"RootDoesNothing", {"/"}, {"T/", "T/a"}, nullptr, kNoRequest, false},
    {"RootOfSeparatorsDoesNothing",
     {"//"},
     {"T/", "T/a"},
     nullptr,
     kNoRequest,
     false},
    // Only the separator is out of a name here: what Windows forbids in
    // names is ordinary text on this platform.
    {"NamesOtherPlatformsForbidAreOrdinary",
     {"/w/a:b"},
     {"a:b/", "a:b/what?", "a:b/\"quoted\"", "a:b/<|>*", "a:b/S\\/",
      "a:b/S\\/x"},
     nullptr,
     {"a:b/what?", "a:b/\"quoted\"", "a:b/<|>*", "a:b/S\\/x", "a:b/S\\"},
     true},
    // A name the code page mangled into a path ("．．／S" as "../S") is
    // left out: the rest goes, nothing beside the target.
    {"NameListedAsAPathIsLeftOut",
     {"/w/T"},
     {"T/", "T/a", "T/x", "T/b", "S/", "S/s"},
     [] { FakeSetListedName(W("T/x"), "../S"); },
     {"T/a", "T/b"},
     true},
    {"FileListedAsDotDotIsLeftOut",
     {"/w/T"},
     {"T/", "T/a", "T/x", "T/b"},
     [] { FakeSetListedName(W("T/x"), ".."); },
     {"T/a", "T/b"},
     true},
    // The target is looked up as a pattern, so the first fitting entry
    // decides; the pattern text then opens no folder, so nothing is
    // walked.
    {"WildcardMatchingAFileFirstDoesNothing",
     {"/w/T*"},
     {"Tf", "T/", "T/a"},
     nullptr,
     kNoRequest,
     false},
    {"WildcardMatchingAFolderFirstRecyclesNothing",
     {"/w/T*"},
     {"T/", "T/a", "Tf"},
     nullptr,
     kNoRequest,
     false},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, RunTest, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RunTest, NoArgumentCallsNothing) {
    FakeReset();
    MakeTree({"T/", "T/a"});
    FakeSetCommandLine({"binit.exe"});
    EXPECT_EQ(RunWinMain(), 0);
    EXPECT_TRUE(FakeLog().empty());
}

TEST(RunTest, TargetLookupIsClosedBeforeAnythingElse) {
    FakeReset();
    MakeTree({"T/", "T/a"});
    FakeSetCommandLine({"binit.exe", W("T")});
    RunWinMain();
    // Only the code page is asked first; in UTF-8 nothing else is needed.
    ASSERT_GE(FakeLog().size(), 3u);
    EXPECT_EQ(FakeLog()[0], "GetACP()");
    EXPECT_EQ(FakeLog()[1], "FindFirstFileA(" + W("T") + ")");
    EXPECT_EQ(FakeLog()[2], "FindClose()");
}

TEST(RunTest, ShiftAtTheRequestSkipsConfirmationButNotTheNukeWarning) {
    for (const ShiftFlags& shift : kShiftFlags) {
        FakeReset();
        MakeTree({"T/", "T/a"});
        FakeSetShift(shift.seenByThread, shift.seenByKeyboard);
        FakeSetCommandLine({"binit.exe", W("T")});
        RunWinMain();
        ASSERT_EQ(FakeRequests().size(), 1u);
        EXPECT_EQ(FakeRequests()[0].record.fFlags, shift.flags)
            << shift.seenByThread << shift.seenByKeyboard;
        // Read after the whole walk, right before the request.
        const std::vector<std::string>& log = FakeLog();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "GetKeyState(16)");
        EXPECT_EQ(log[log.size() - 2], "GetAsyncKeyState(16)");
        EXPECT_EQ(log.back(), "SHFileOperationA()");
    }
}

void ExpectArgumentBlocksFreed() {
    const FakeHandles handles = FakeHandleCounts();
    EXPECT_EQ(handles.argumentBlocks, handles.argumentBlocksFreed);
    EXPECT_EQ(handles.badUses, 0);
}

// A legacy ANSI code page: the start-up's __argv is the typed command line
// converted with best fit, and the run compares it with the typed target.
struct TypedCase {
    const char* name;
    UINT codePage;
    std::u16string typed;  // the whole command line, as typed
    std::vector<std::string> tree;
    std::vector<std::string> request;  // relative to kRoot, or kNoRequest
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedTargetTest : public testing::TestWithParam<TypedCase> {
  protected:
    void SetUp() override { FakeReset(); }
};

TEST_P(TypedTargetTest, RunsOnlyOnTheTypedTarget) {
    const TypedCase& c = GetParam();
    FakeSetCodePage(c.codePage);
    MakeTree(c.tree);
    FakeSetTypedCommandLine(c.typed);

    EXPECT_EQ(RunWinMain(), 0);

    if (c.request.empty()) {
        EXPECT_TRUE(FakeRequests().empty());
        // Not even looked up: the argument names another path.
        EXPECT_EQ(FakeCallCount("FindFirstFileA"), 0);
    } else {
        ASSERT_EQ(FakeRequests().size(), 1u);
        EXPECT_EQ(Relative(FakeRequests()[0].from), c.request);
    }
    // Compared with the typed line where one argument may be the target.
    EXPECT_EQ(FakeCallCount("GetCommandLineW"),
              c.codePage != CP_UTF8 && __argc == 2 ? 1 : 0);
    ExpectArgumentBlocksFreed();
}

const TypedCase kTypedCases[] = {
    // Best fit makes Łodz the sibling Lodz.
    {"LookAlikeIsNotTheTarget",
     1252,
     u"binit.exe /w/\u0141odz",
     {"Lodz/", "Lodz/a"},
     kNoRequest},
    {"FullwidthPathIsNotTheTarget",
     1252,
     u"binit.exe /w/T/\uFF0E\uFF0E",
     {"T/", "T/a"},
     kNoRequest},
    {"CharacterOutsideTheCodePageIsNotTheTarget",
     1252,
     u"binit.exe /w/\u65E5\u672C",
     {"ab/", "ab/a"},
     kNoRequest},
    // A fullwidth quote becomes '"' and splits the line another way.
    {"LookAlikeQuoteIsNotTheTarget",
     1252,
     u"binit.exe \"/w/T \uFF02 /w/O\"",
     {"T/", "T/a", "O/", "O/o"},
     kNoRequest},
    {"HeldByTheCodePageIsTheTarget",
     1252,
     u"binit.exe /w/T\u00E9\u20AC",
     {"T\xE9\x80/", "T\xE9\x80/a"},
     {"T\xE9\x80/a"}},
    {"QuotedWithBlanksIsTheTarget",
     1252,
     u"binit.exe \"/w/with blank\"",
     {"with blank/", "with blank/a"},
     {"with blank/a"}},
    {"SecondArgumentDoesNothing",
     1252,
     u"binit.exe \"/w/with blank\" second",
     {"with blank/", "with blank/a"},
     kNoRequest},
    {"Utf8CodePageNeedsNoCheck",
     CP_UTF8,
     u"binit.exe /w/\u0141odz",
     {"\xC5\x81odz/", "\xC5\x81odz/a", "Lodz/", "Lodz/b"},
     {"\xC5\x81odz/a"}},
};

INSTANTIATE_TEST_SUITE_P(CodePages, TypedTargetTest,
                         testing::ValuesIn(kTypedCases),
                         [](const testing::TestParamInfo<TypedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CollectPathTest, AppendsAnOwnedCopyAndGoesOn) {
    PathList list = {"first"};
    char path[] = "/w/T/a";
    WIN32_FIND_DATAA record = {};
    EXPECT_EQ(CollectPath(path, &record, &list), 1);
    path[5] = 'z';
    EXPECT_EQ(list, (PathList{"first", "/w/T/a"}));
}

}  // namespace
