// What the core relies on from any Win32 layer. Built once against the fake
// and once for Windows, run there under Wine, so the fake cannot drift from
// the real thing. Listing order past "." and ".." is the platform's, so it
// is compared as a set.
#include <gtest/gtest.h>
#include <string.h>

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

// The entries of `pattern`, in order, with the attributes the core reads:
// the others are the system's own (Windows marks a new file
// FILE_ATTRIBUTE_ARCHIVE; Wine marks a name with a leading dot hidden).
// Empty, with `error` set, on failure.
std::vector<Entry> List(const std::string& pattern, DWORD* error) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAA record;
    HANDLE listing = FindFirstFileA(pattern.c_str(), &record);
    if (listing == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return entries;
    }
    do {
        entries.push_back(
            {record.cFileName, record.dwFileAttributes & (kDir | kLink)});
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

// Skips the case, naming Wine and `why`, where it runs under Wine.
#define SKIP_UNDER_WINE(why)                                  \
    do {                                                      \
        if (const char* wine = ContractWineVersion()) {       \
            GTEST_SKIP() << "Wine " << wine                   \
                         << " differs from Windows: " << why; \
        }                                                     \
    } while (0)

TEST_F(ContractTest, ListingIsDotDotDotThenEveryEntryOnce) {
    ContractAddFile(At("a"));
    ContractAddFolder(At("S"));
    ContractAddFile(At(".b"));
    DWORD error = 0;
    const std::vector<Entry> entries = List(At("*.*"), &error);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].first, ".");
    EXPECT_TRUE(entries[0].second & kDir);
    EXPECT_EQ(entries[1], Entry("..", kDir));
    const std::set<Entry> rest(entries.begin() + 2, entries.end());
    const std::set<Entry> expected = {{"a", 0}, {"S", kDir}, {".b", 0}};
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
}

// A link to a folder is listed once, as a folder and a reparse point, in
// its folder's listing and alone.
TEST_F(ContractTest, FolderLinkIsListedAsALink) {
    ContractAddFile(At("a"));
    std::string why;
    if (!ContractAddFolderLink(At("L"), &why)) {
        SKIP_UNDER_WINE("it makes no link to a folder (" << why << ")");
        FAIL() << "no link to a folder: " << why;
    }
    DWORD error = 0;
    const std::vector<Entry> entries = List(At("*.*"), &error);
    ASSERT_EQ(entries.size(), 4u);
    const std::set<Entry> rest(entries.begin() + 2, entries.end());
    const std::set<Entry> expected = {{"a", 0}, {"L", kDir | kLink}};
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
    EXPECT_EQ(List(At("L"), &error), (std::vector<Entry>{{"L", kDir | kLink}}));
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
}

// A handle to what `path` leads to, as the core opens a folder to learn
// where it leads.
HANDLE OpenForAttributes(const std::string& path) {
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// The final path of what `path` leads to, without the \\?\ that Windows
// puts before it; "" with a failure recorded when it cannot be had.
std::string FinalPath(const std::string& path) {
    HANDLE handle = OpenForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileA " << path << ": error " << GetLastError();
        return "";
    }
    char buffer[MAX_PATH * 2];
    const DWORD length = GetFinalPathNameByHandleA(
        handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    EXPECT_TRUE(CloseHandle(handle));
    if (length == 0 || length >= sizeof buffer) {
        ADD_FAILURE() << "GetFinalPathNameByHandleA " << path << ": " << length
                      << ", error " << GetLastError();
        return "";
    }
    EXPECT_EQ(strlen(buffer), length);
    const std::string final(buffer, length);
    return final.compare(0, 4, "\\\\?\\") == 0 ? final.substr(4) : final;
}

typedef std::vector<DWORD> Identity;  // volume serial, index high and low

Identity IdentityOf(const std::string& path) {
    HANDLE handle = OpenForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateFileA " << path << ": error " << GetLastError();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information;
    memset(&information, 0, sizeof information);
    EXPECT_TRUE(GetFileInformationByHandle(handle, &information))
        << path << ": error " << GetLastError();
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_TRUE(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        << path;
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh,
            information.nFileIndexLow};
}

TEST_F(ContractTest, FinalPathOfAFolderIsItsFullPath) {
    ContractAddFolder(At("S"));
    ContractAddFolder(At("S") + PathSeparator + "sub");
    EXPECT_EQ(FinalPath(At("S")), At("S"));
    const std::string up =
        At("S") + PathSeparator + "sub" + PathSeparator + "..";
    EXPECT_EQ(FinalPath(up), At("S"));
    EXPECT_EQ(FinalPath(root), root);
}

// Too small a buffer gets the size the path takes: Windows counts the NUL
// in it, Wine does not; either is more than the buffer holds.
TEST_F(ContractTest, FinalPathTooLongForTheBufferGivesItsSize) {
    ContractAddFolder(At("S"));
    HANDLE handle = OpenForAttributes(At("S"));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[MAX_PATH * 2];
    const DWORD length = GetFinalPathNameByHandleA(
        handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    char small[4] = "xyz";
    const DWORD needed = GetFinalPathNameByHandleA(
        handle, small, sizeof small, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    EXPECT_TRUE(CloseHandle(handle));
    ASSERT_GT(length, sizeof small);
    EXPECT_GE(needed, length);
    EXPECT_LE(needed, length + 1);
}

TEST_F(ContractTest, IdentityTellsFoldersApart) {
    ContractAddFolder(At("S"));
    ContractAddFolder(At("T"));
    const Identity s = IdentityOf(At("S"));
    EXPECT_EQ(s.size(), 3u);
    EXPECT_NE(s, IdentityOf(At("T")));
    EXPECT_NE(s, IdentityOf(root));
    EXPECT_EQ(s, IdentityOf(At("S")));
    EXPECT_EQ(s,
              IdentityOf(At("T") + PathSeparator + ".." + PathSeparator + "S"));
    // An index of 0 is what a redirector gives every file.
    EXPECT_TRUE(s[1] != 0 || s[2] != 0);
}

TEST_F(ContractTest, OpeningFailsWhereNothingLeads) {
    ContractAddFolder(At("S"));
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {At("missing"), ERROR_FILE_NOT_FOUND},
        {At("missing") + PathSeparator + "x", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenForAttributes(c.path), INVALID_HANDLE_VALUE) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // A folder opens only with backup semantics.
    EXPECT_EQ(CreateFileA(At("S").c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
}

// A link leads where it points: its final path and identity are those of
// the folder it leads to.
TEST_F(ContractTest, LinkLeadsToItsFolder) {
    std::string why;
    if (!ContractAddFolderLink(At("L"), &why)) {
        SKIP_UNDER_WINE("it makes no link to a folder (" << why << ")");
        FAIL() << "no link to a folder: " << why;
    }
    EXPECT_EQ(FinalPath(At("L")), FinalPath(ContractLinkTarget()));
    EXPECT_EQ(IdentityOf(At("L")), IdentityOf(ContractLinkTarget()));
    EXPECT_NE(IdentityOf(At("L")), IdentityOf(root));
}

TEST_F(ContractTest, LookupFindsTheEntryAloneOrSaysWhy) {
    ContractAddFile(At("file"));
    ContractAddFolder(At("dir"));
    ContractAddFile(At("bx"));
    const struct {
        std::string pattern;
        std::vector<Entry> entries;
        DWORD error;
    } cases[] = {
        {At("file"), {{"file", 0}}, ERROR_NO_MORE_FILES},
        {At("dir"), {{"dir", kDir}}, ERROR_NO_MORE_FILES},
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

// The layer's ANSI code page holds every name: the typed target is never
// compared, and no byte begins a double-byte character.
TEST_F(ContractTest, CodePageIsUtf8) {
    EXPECT_EQ(GetACP(), UINT{CP_UTF8});
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(byte))) << byte;
    }
}

// The cases write UTF-16 text as u"..."; the layer's WCHAR is char16_t on
// Linux and wchar_t (also UTF-16) on Windows. Each unit is copied as it is.
typedef std::basic_string<WCHAR> WideText;
WideText Wide(const std::u16string& text) {
    return WideText(text.begin(), text.end());
}
std::u16string Utf16(LPCWSTR text) {
    const WideText wide(text);
    return std::u16string(wide.begin(), wide.end());
}

std::vector<std::u16string> Split(const std::u16string& line) {
    std::vector<std::u16string> arguments;
    int count = -1;
    LPWSTR* block = CommandLineToArgvW(Wide(line).c_str(), &count);
    if (!block) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf16(block[i]));
    EXPECT_EQ(block[count], nullptr);
    EXPECT_EQ(LocalFree(block), nullptr);
    return arguments;
}

TEST_F(ContractTest, CommandLineSplitsByWindowsRules) {
    const struct {
        std::u16string line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"binit.exe a b", {u"binit.exe", u"a", u"b"}},
        {u"p \t a\t\tb ", {u"p", u"a", u"b"}},
        {u"\"C:\\Program Files\\b.exe\" \"with blank\" x",
         {u"C:\\Program Files\\b.exe", u"with blank", u"x"}},
        // The program's name takes backslashes as they stand.
        {u"C:\\b\\\" a", {u"C:\\b\\\"", u"a"}},
        {u"p C:\\x\\ y", {u"p", u"C:\\x\\", u"y"}},
        {u"p \"C:\\x\\\\\" y", {u"p", u"C:\\x\\", u"y"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {u"p \"\" x", {u"p", u"", u"x"}},
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
        // The quoted part ends after "", as Windows' own split has it.
        {u"p \"a\"\"b c\" d", {u"p", u"a\"b", u"c d"}},
        {u"p a\"\"b", {u"p", u"ab"}},
        {u"p \u0141odz \U0001F600", {u"p", u"\u0141odz", u"\U0001F600"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.line), c.arguments)
            << std::string(c.line.begin(), c.line.end());
    }
}

TEST_F(ContractTest, OwnCommandLineSplitsIntoAtLeastTheProgram) {
    EXPECT_GE(Split(Utf16(GetCommandLineW())).size(), 1u);
}

// `wide` into UTF-8 with a NUL-terminated input; "" on failure.
std::string ToUtf8(const std::u16string& wide) {
    const WideText text = Wide(wide);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr,
                                         0, nullptr, nullptr);
    if (size <= 0) return "";
    std::string out(size, 'x');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size,
                                  nullptr, nullptr),
              size);
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

TEST_F(ContractTest, WideTextConvertsToUtf8) {
    EXPECT_EQ(ToUtf8(u"plain"), "plain");
    EXPECT_EQ(ToUtf8(u"\u0141odz"), "\xC5\x81odz");
    EXPECT_EQ(ToUtf8(u"\u65E5\u672C\u8A9E.txt"),
              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt");
    EXPECT_EQ(ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");  // a lone surrogate
    // A length without the NUL converts no NUL.
    char out[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, Wide(u"abc").c_str(), 2, out,
                                  sizeof out, nullptr, nullptr),
              2);
    EXPECT_EQ(std::string(out, 2), "ab");
}

TEST_F(ContractTest, WideTextConversionFailsAsWindowsDoes) {
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, Wide(u"abcd").c_str(), -1, out,
                                  sizeof out, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
}

// UTF-8 loses nothing, so a request to hear of a loss, or to convert
// without best fit, is refused (Microsoft's reference of the function).
TEST_F(ContractTest, Utf8ConversionRefusesLossOptions) {
    SKIP_UNDER_WINE(
        "it converts to UTF-8 with lpUsedDefaultChar or "
        "WC_NO_BEST_FIT_CHARS given, which Windows refuses with "
        "ERROR_INVALID_PARAMETER and ERROR_INVALID_FLAGS");
    char out[4];
    BOOL lossy = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, Wide(u"a").c_str(), -1, out,
                                  sizeof out, nullptr, &lossy),
              0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, Wide(u"a").c_str(),
                            -1, out, sizeof out, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_FLAGS});
}

}  // namespace
