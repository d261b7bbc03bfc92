// Windows-style name matching: a table of patterns and names.
#include "platform/match/match_name.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchFileNameTest, WindowsRules) {
    const struct {
        const char* pattern;
        const char* name;
        int expected;
    } cases[] = {
        {"*.*", "a.txt", 1},    {"*.*", "noext", 1},   {"*.*", ".", 1},
        {"*.*", "..", 1},       {"*.*", ".hidden", 1}, {"*", "anything", 1},
        {"a.*", "a", 1},        {"a.*", "a.b.c", 1},   {"a.*", "ab", 0},
        {"*.", "noext", 1},     {"*.", "a.b", 0},      {"?", "x", 1},
        {"?", "xy", 0},         {"a?c", "abc", 1},     {"a?c", "ac", 0},
        {"T*", "Tdir", 1},      {"T*", "xT", 0},       {"*x*", "aaxbb", 1},
        {"*ab*ab", "abxab", 1}, {"*ab*ab", "abab", 1}, {"*ab*ab", "aba", 0},
        {"abc", "abc", 1},      {"abc", "ABC", 0},     {"abc", "abcd", 0},
        {"", "a", 0},           {"**", "", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchFileName(c.pattern, c.name), c.expected)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
    }
}

}  // namespace
