// Trailing separators taken off the target, roots kept; and path text read
// in the code page's own characters.
#include "driver/target_path.h"

#include <gtest/gtest.h>

#include <string>

#include "common/path_text.h"
#include "platform/fake/fake_win32.h"

namespace {

TEST(WithoutTrailingSeparatorsTest, WindowsPaths) {
    FakeReset();
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\x\\", "C:\\x"},
        {"C:\\x\\\\", "C:\\x"},
        {"C:\\x/", "C:\\x"},
        {"C:\\x", "C:\\x"},
        {"x\\", "x"},
        {"C:x\\", "C:x"},
        {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
        // Roots, and what would be left empty, stay as given.
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\\\"},
        {"c:/", "c:/"},
        {"C:", "C:"},
        {"\\", "\\"},
        {"\\\\", "\\\\"},
        {"/", "/"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"//server/share/", "//server/share/"},
        {"\\\\server\\", "\\\\server\\"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutTrailingSeparators(c.path, "\\/", 1), c.expected)
            << '"' << c.path << '"';
    }
}

TEST(WithoutTrailingSeparatorsTest, LinuxPaths) {
    FakeReset();
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"T/", "T"},      {"/w/T//", "/w/T"},
        {"/w/T", "/w/T"}, {"/", "/"},
        {"//", "//"},     {"", ""},
        {"a:/", "a:"},    {"C:/", "C:"},
        {"T\\", "T\\"},   {"//server/share/", "//server/share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutTrailingSeparators(c.path, "/", 0), c.expected)
            << '"' << c.path << '"';
    }
}

TEST(WithoutTrailingSeparatorsTest, SecondByteOfADoubleByteCharacterStays) {
    FakeReset();
    FakeSetCodePage(932);
    // 0x83 0x5C is one character in code page 932; its second byte is a
    // backslash's.
    EXPECT_EQ(WithoutTrailingSeparators("C:\\x\\\x83\\", "\\/", 1),
              "C:\\x\\\x83\\");
    EXPECT_EQ(WithoutTrailingSeparators("C:\\x\\\x83\\\\", "\\/", 1),
              "C:\\x\\\x83\\");
    FakeSetCodePage(1252);
    EXPECT_EQ(WithoutTrailingSeparators("C:\\x\\\x83\\", "\\/", 1),
              "C:\\x\\\x83");
}

TEST(HoldsAnyOfTest, OnlyWholeCharactersCount) {
    FakeReset();
    const char* forbidden = "\\/:*?\"<>|";
    const struct {
        UINT codePage;
        const char* name;
        int expected;
    } cases[] = {
        {CP_UTF8, "plain.txt", 0},
        {CP_UTF8, "..\\S", 1},
        {CP_UTF8, "???.txt", 1},
        {CP_UTF8, "a:b", 1},
        {CP_UTF8, "\xEF\xBC\xBC", 0},  // U+FF3C in UTF-8
        {932, "\x83\\", 0},            // one character
        {932, "\x83|x", 0},
        {932, "\x83\\\\", 1},
        {932, "x\\", 1},
        {932, "\x83", 0},  // a lead byte with nothing after it
        {1252, "\x83\\", 1},
    };
    for (const auto& c : cases) {
        FakeSetCodePage(c.codePage);
        EXPECT_EQ(HoldsAnyOf(c.name, forbidden), c.expected)
            << c.codePage << " \"" << c.name << '"';
    }
}

}  // namespace

namespace {

TEST(HoldsNameWin32CannotReachTest, EveryComponentIsLookedAt) {
    FakeReset();
    const struct {
        const char* path;
        int expected;
    } cases[] = {
        {"C:\\x\\T", 0},     {"C:\\x\\T.", 1},
        {"C:\\x\\T ", 1},    {"C:\\x.\\T", 1},
        {"C:\\x\\...", 1},   {"C:\\x\\aux", 1},
        {"C:\\aux\\x", 1},   {"C:\\x\\nul.txt", 1},
        {"..\\x", 0},        {".\\x", 0},
        {"\\\\?\\C:\\x", 0}, {"\\\\.\\UNC\\s\\x", 0},
        {"C:\\x\\.x", 0},    {"C:\\x\\auxiliary", 0},
        {"C:/x/T./", 1},     {"\\\\srv\\share", 0},
        {"C:", 0},           {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HoldsNameWin32CannotReach(c.path, "\\/", 1), c.expected)
            << '"' << c.path << '"';
        EXPECT_EQ(HoldsNameWin32CannotReach(c.path, "/", 0), 0) << c.path;
    }
}

// The start-up reads "C:\Data Backup\" as C:\Data Backup": where no name
// holds '"', a lone '"' at the end is the closing quote, after a separator.
TEST(WithClosingQuoteReadTest, WindowsArguments) {
    const struct {
        const char* argument;
        const char* read;
    } cases[] = {
        {"C:\\Data Backup\"", "C:\\Data Backup\\"},
        {"C:\"", "C:\\"},
        {"\\\\srv\\share\"", "\\\\srv\\share\\"},
        {"rel\"", "rel\\"},
        {"C:\\Data Backup", "C:\\Data Backup"},
        {"C:\\x\" y", "C:\\x\" y"},
        {"a\"b\"", "a\"b\""},
        {"\"", "\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithClosingQuoteRead(c.argument, "\\/:*?\"<>|", '\\'), c.read)
            << c.argument;
    }
    // Where a name may hold '"', it is part of the name.
    EXPECT_EQ(WithClosingQuoteRead("/w/T\"", "/", '/'), "/w/T\"");
}

}  // namespace
