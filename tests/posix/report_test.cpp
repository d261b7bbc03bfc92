// How names are shown: nothing a name holds can reach the terminal as a
// control, and nothing printable is changed.
#include "platform/posix/report.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownNameTest, ControlsAndBrokenBytesAreEscaped) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"new\nline", "new\\nline"},
        {"tab\there", "tab\\there"},
        {"bell\a", "bell\\x07"},
        {"esc\x1b[2J", "esc\\x1b[2J"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9bm", "csi\\u009bm"},   // U+009B, a C1 control
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // U+00A0 is printable
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // 日本
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // an emoji
        {"latin1 \xe9", "latin1 \\xe9"},
        {"cut \xe6\x97", "cut \\xe6\\x97"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"back\\slash", "back\\\\slash"},
        {"looks\\nescaped", "looks\\\\nescaped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

TEST(ProgressTextTest, CountsAreGroupedAsInTheQuestion) {
    const struct {
        size_t went, total;
        const char* text;
    } cases[] = {
        {0, 1, "binit: 0 of 1 entry moved to the Trash"},
        {999, 1000, "binit: 999 of 1,000 entries moved to the Trash"},
        {12345, 1000000,
         "binit: 12,345 of 1,000,000 entries moved to the Trash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressText(c.went, c.total), c.text);
    }
}

}  // namespace
