// Path lengths as the A functions count them, the names Win32 paths cannot
// reach, and the fake's fully qualified paths.
#include "common/path_rules.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "common/win32.h"
#include "platform/fake/fake_win32.h"

namespace {

TEST(PathLengthTest, Utf16UnitsOfTheCodePage) {
    FakeReset();
    const PathRules units = {260, 1, 1};
    const PathRules bytes = {260, 0, 0};
    const struct {
        UINT codePage;
        const char* text;
        size_t units;
    } cases[] = {
        {CP_UTF8, "abc", 3},
        {CP_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC", 2},  // two of three bytes
        {CP_UTF8, "\xC3\xA9", 1},
        {CP_UTF8, "\xF0\x9F\x98\x80", 2},  // a surrogate pair
        {CP_UTF8, "\xFF", 1},              // not UTF-8: U+FFFD
        {CP_UTF8, "\xE6\x97", 2},          // a cut sequence: two U+FFFD
        {CP_UTF8, "\xC0\xAF", 2},          // an overlong form
        {CP_UTF8, "\xED\xA0\x80", 3},      // a surrogate
        {932, "\x83\x5C", 1},
        {932,
         "a\x83\x5C"
         "b",
         3},
        {932, "\x83", 1},  // a lead byte with nothing after it
        {1252, "\xE9\x80", 2},
    };
    for (const auto& c : cases) {
        FakeSetCodePage(c.codePage);
        EXPECT_EQ(PathLength(c.text, units), c.units)
            << c.codePage << " \"" << c.text << '"';
        EXPECT_EQ(PathLength(c.text, bytes), strlen(c.text));
    }
}

TEST(IsNameWin32CannotReachTest, TrailingDotsSpacesAndDevices) {
    FakeReset();
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {" ", 1},
        {"...", 1},
        {". .", 1},
        {".. ", 1},
        {"a.", 1},
        {"a ", 1},
        {"a. ", 1},
        {"CON", 1},
        {"con", 1},
        {"PRN", 1},
        {"aux", 1},
        {"Nul", 1},
        {"nul.txt", 1},
        {"NUL.tar.gz", 1},
        {"nul .txt", 1},
        {"COM1", 1},
        {"com9", 1},
        {"LPT1", 1},
        {"lpt9.log", 1},
        {"CONIN$", 1},
        {"conout$.x", 1},
        {"COM\xC2\xB9", 1},
        {"LPT\xC2\xB3.x", 1},
        // Ordinary names.
        {".", 0},
        {"..", 0},
        {"a", 0},
        {".x", 0},
        {"a.b", 0},
        {" a", 0},
        {"a .b", 0},
        {"COM0", 0},
        {"COM10", 0},
        {"LPT", 0},
        {"auxiliary", 0},
        {"nul_", 0},
        {"xcon", 0},
        {"CONIN", 0},
        {"COM\xC2\xB4", 0},
        {"\xE6\x97\xA5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNameWin32CannotReach(c.name), c.expected)
            << '"' << c.name << '"';
    }
}

// A superscript digit makes a device name as the ANSI code page writes it:
// one byte in 1252 (0xB9, 0xB2, 0xB3), two in UTF-8, none in 932.
TEST(IsReservedDeviceNameTest, SuperscriptsInTheCodePage) {
    const struct {
        UINT codePage;
        const char* name;
        int expected;
    } cases[] = {
        {1252, "COM\xB9", 1},
        {1252, "com\xB2.txt", 1},
        {1252, "LPT\xB3", 1},
        {1252, "COM\xC2\xB9", 0},  // "COM" and two characters
        {1252, "COM\xB4", 0},      // an acute accent
        {1252, "COM\xB9\xB9", 0},
        {CP_UTF8, "COM\xC2\xB9", 1},
        {CP_UTF8, "COM\xB9", 0},
        {932, "COM\xB9", 0},  // a half-width katakana
    };
    for (const auto& c : cases) {
        FakeReset();
        FakeSetCodePage(c.codePage);
        EXPECT_EQ(IsReservedDeviceName(c.name), c.expected)
            << c.codePage << " \"" << c.name << '"';
    }
}

// GetFullPathNameA of the fake qualifies paths as Windows does.
TEST(FakeFullPathTest, ResolvesDotsAndTrimsAsWindows) {
    FakeReset();
    FakeSetCurrentFolder("/w");
    const struct {
        const char* path;
        const char* full;
    } cases[] = {
        {"/w/T", "/w/T"},      {"T", "/w/T"},         {"/w/T/.", "/w/T"},
        {"/w/T/S/..", "/w/T"}, {"T/S/../..", "/w"},   {"/..", "/"},
        {"/../../x", "/x"},    {"..", "/"},           {"/w//T", "/w/T"},
        {"/w/T/", "/w/T/"},    {"/w/T.", "/w/T"},     {"/w/T. . ", "/w/T"},
        {"/w/T...", "/w/T"},   {"/w/a./b", "/w/a/b"}, {"/w/.../b", "/w/.../b"},
        {"/w/T./", "/w/T/"},   {"/w/a b", "/w/a b"},  {".", "/w"},
    };
    for (const auto& c : cases) {
        char full[64] = "";
        char* part = nullptr;
        const DWORD length = GetFullPathNameA(c.path, sizeof full, full, &part);
        EXPECT_EQ(std::string(full), c.full) << c.path;
        EXPECT_EQ(length, strlen(c.full)) << c.path;
    }
}

}  // namespace
