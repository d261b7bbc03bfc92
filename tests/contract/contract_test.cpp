// What the core relies on from any Win32 layer. Built once against the fake
// and once against the POSIX layer, so the fake cannot drift from the real
// thing. Listing order past "." and ".." is the platform's, so it is
// compared as a set.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/win32.h"
#include "tests/contract/backend.h"

namespace {

typedef std::pair<std::string, DWORD> Entry;

const DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
const DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;

// The entries of `pattern`, in order; empty, with `error` set, on failure.
std::vector<Entry> List(const std::string& pattern, DWORD* error) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAA record;
    HANDLE listing = FindFirstFileA(pattern.c_str(), &record);
    if (listing == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return entries;
    }
    do {
        entries.push_back({record.cFileName, record.dwFileAttributes});
    } while (FindNextFileA(listing, &record));
    *error = GetLastError();
    EXPECT_TRUE(FindClose(listing));
    return entries;
}

class ContractTest : public testing::Test {
  protected:
    void SetUp() override { root = ContractFreshRoot(); }
    std::string At(const std::string& relative) {
        return root + PathSeparator + relative;
    }
    std::string root;
};

TEST_F(ContractTest, ListingIsDotDotDotThenEveryEntryOnce) {
    ContractAddFile(At("a"));
    ContractAddFolder(At("S"));
    ContractAddFile(At(".b"));
    ContractAddFolderLink(At("L"));
    DWORD error = 0;
    const std::vector<Entry> entries = List(At("*.*"), &error);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].first, ".");
    EXPECT_TRUE(entries[0].second & kDir);
    EXPECT_EQ(entries[1], Entry("..", kDir));
    const std::set<Entry> rest(entries.begin() + 2, entries.end());
    const std::set<Entry> expected = {
        {"a", 0}, {"S", kDir}, {".b", 0}, {"L", kDir | kLink}};
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
}

TEST_F(ContractTest, LookupFindsTheEntryAloneOrSaysWhy) {
    ContractAddFile(At("file"));
    ContractAddFolder(At("dir"));
    ContractAddFolderLink(At("link"));
    ContractAddFile(At("bx"));
    const struct {
        std::string pattern;
        std::vector<Entry> entries;
        DWORD error;
    } cases[] = {
        {At("file"), {{"file", 0}}, ERROR_NO_MORE_FILES},
        {At("dir"), {{"dir", kDir}}, ERROR_NO_MORE_FILES},
        {At("link"), {{"link", kDir | kLink}}, ERROR_NO_MORE_FILES},
        {At("b*"), {{"bx", 0}}, ERROR_NO_MORE_FILES},
        {At("missing"), {}, ERROR_FILE_NOT_FOUND},
        {At("missing") + PathSeparator + "*.*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(List(c.pattern, &error), c.entries) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST_F(ContractTest, FullPathJoinsTheCurrentFolder) {
    ContractAddFolder(At("sub"));
    ContractSetCurrentFolder(At("sub"));
    char buffer[MAX_PATH];
    const std::string expected = At("sub") + PathSeparator + "T";
    EXPECT_EQ(GetFullPathNameA("T", sizeof buffer, buffer, nullptr),
              expected.size());
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(GetFullPathNameA(root.c_str(), 0, nullptr, nullptr),
              root.size() + 1);
    EXPECT_EQ(GetFullPathNameA(root.c_str(), sizeof buffer, buffer, nullptr),
              root.size());
    EXPECT_EQ(std::string(buffer), root);
}

TEST_F(ContractTest, EndOfListingIsNotAFailure) {
    DWORD error = 0;
    EXPECT_EQ(List(At("*.*"), &error).size(), 2u);
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
}

}  // namespace
