// How names are shown: nothing a name holds can reach the terminal as a
// control, and nothing printable is changed.
#include "unix/say/report.h"
#include "unix/say/shown_text.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include "tests/unix/temp_folder.h"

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

// Each character that reorders, joins, hides or breaks the text around a
// name, as UTF-8, and the escape it is shown as; the characters around
// each range show that its ends are the ends.
TEST(ShownNameTest, FormatCharactersAreEscaped) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        // invoice<RLO>fdp.exe would read "invoiceexe.pdf"
        {"invoice\xe2\x80\xae"
         "fdp.exe",
         "invoice\\u202efdp.exe"},
        {"\xe2\x80\xaa", "\\u202a"},  // LRE
        {"\xe2\x80\xab", "\\u202b"},  // RLE
        {"\xe2\x80\xac", "\\u202c"},  // PDF
        {"\xe2\x80\xad", "\\u202d"},  // LRO
        {"\xe2\x81\xa6", "\\u2066"},  // LRI
        {"\xe2\x81\xa7", "\\u2067"},  // RLI
        {"\xe2\x81\xa8", "\\u2068"},  // FSI
        {"\xe2\x81\xa9", "\\u2069"},  // PDI
        {"\xe2\x81\xaf", "\\u206f"},  // nominal digit shapes
        {"\xe2\x80\x8e", "\\u200e"},  // LRM
        {"\xe2\x80\x8f", "\\u200f"},  // RLM
        {"\xd8\x9c", "\\u061c"},      // Arabic letter mark
        {"a\xe2\x80\x8b"
         "b",
         "a\\u200bb"},                // zero-width space
        {"\xe2\x80\x8c", "\\u200c"},  // ZWNJ
        {"\xe2\x80\x8d", "\\u200d"},  // ZWJ
        {"\xe2\x81\xa0", "\\u2060"},  // word joiner
        {"\xe2\x81\xa4", "\\u2064"},  // invisible plus
        {"\xef\xbb\xbf"
         "bom",
         "\\ufeffbom"},
        {"soft\xc2\xadhyphen", "soft\\u00adhyphen"},
        {"\xe1\xa0\x8e", "\\u180e"},                // Mongolian vowel sep.
        {"\xef\xbf\xb9", "\\ufff9"},                // annotation anchor
        {"line\xe2\x80\xa8sep", "line\\u2028sep"},  // U+2028
        {"para\xe2\x80\xa9sep", "para\\u2029sep"},  // U+2029
        {"\xf3\xa0\x80\x81", "\\U000e0001"},        // language tag
        {"\xf3\xa0\x81\x81", "\\U000e0041"},        // tag A
        {"\xf3\xa0\x81\xbf", "\\U000e007f"},        // cancel tag
        {"\xf0\x9b\xb2\xa0", "\\U0001bca0"},        // shorthand overlap
        {"\xf0\x9d\x85\xb3", "\\U0001d173"},        // musical begin beam
        {"\xf0\x93\x90\xb0", "\\U00013430"},        // hieroglyph joiner
        // Neighbours that are drawn stay as they are.
        {"\xe2\x80\x8a", "\xe2\x80\x8a"},  // U+200A hair space
        {"\xe2\x80\x90", "\xe2\x80\x90"},  // U+2010 hyphen
        {"\xe2\x80\xa7", "\xe2\x80\xa7"},  // U+2027 hyphenation point
        {"\xe2\x80\xaf", "\xe2\x80\xaf"},  // U+202F narrow no-break space
        {"\xe2\x81\xa5", "\\u2065"},       // unassigned, ignored as its block
        {"\xe2\x81\xb0", "\xe2\x81\xb0"},  // U+2070 superscript zero
        {"\xd8\x80", "\xd8\x80"},          // U+0600 Arabic number sign
        {"\xef\xbb\xbe", "\xef\xbb\xbe"},  // U+FEFE
        {"\xf3\xa0\x82\x80", "\xf3\xa0\x82\x80"},  // U+E0080
        {"\xf0\x9f\x8f\xb4", "\xf0\x9f\x8f\xb4"},  // U+1F3F4 flag
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
    }
}

// A word for a shell: single quotes where the name shows as it is, $'...'
// with each byte ShownName would escape as \xNN where it does not.
TEST(ShellQuotedTest, PlainNamesInSingleQuotesOthersEscaped) {
    const struct {
        std::string name, quoted;
    } cases[] = {
        {"/home/u/build", "'/home/u/build'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"a b$c`d\"e\\f*?[x]~!#;&|<>(){}", "'a b$c`d\"e\\f*?[x]~!#;&|<>(){}'"},
        {"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9t\xc3\xa9",
         "'\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9t\xc3\xa9'"},
        {"-rf", "'-rf'"},
        {"new\nline", "$'new\\x0aline'"},
        {"tab\t", "$'tab\\x09'"},
        {"it's\n", "$'it\\'s\\x0a'"},
        {"back\\slash\x1b", "$'back\\\\slash\\x1b'"},
        {"latin1 \xe9", "$'latin1 \\xe9'"},
        {"invoice\xe2\x80\xae"
         "fdp",
         "$'invoice\\xe2\\x80\\xaefdp'"},
        {"\xc3\xa9t\xc3\xa9\x7f", "$'\xc3\xa9t\xc3\xa9\\x7f'"},
        {"ab\x01"
         "12",
         "$'ab\\x0112'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellQuoted(c.name), c.quoted) << c.quoted;
    }
}

// bash reads each quoted word back as the name, byte for byte, whatever
// follows an escape; /bin/sh reads the single-quoted form.
TEST(ShellQuotedTest, TheShellReadsEachWordBackAsTheName) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash here";
    std::string everyByte;
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::string names[] = {
        "/home/u/My <b>build</b> & 'co'",
        "'",
        "100% \xc3\xa9t\xc3\xa9\nx",
        "\\x41\x01"
        "41",
        "$HOME `id` $(id) \\",
        "\xe2\x80\xae\xf3\xa0\x81\x81\xc2\x9b",
        everyByte,
    };
    TempFolder folder;
    const std::string script = folder / "word.sh";
    for (const std::string& name : names) {
        const std::string word = ShellQuoted(name);
        MakeFile(script, "printf %s " + word + "\n");
        for (const std::string shell : {"/bin/bash", "/bin/sh"}) {
            // dash, Debian's sh, has no $'...'.
            if (word[0] != '\'' && shell == "/bin/sh") continue;
            FILE* output =
                popen(("timeout 10 " + shell + " " + script).c_str(), "r");
            ASSERT_NE(output, nullptr);
            std::string read;
            char buffer[512];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, output)) > 0) {
                read.append(buffer, got);
            }
            EXPECT_EQ(pclose(output), 0) << shell << " " << word;
            EXPECT_EQ(read, name) << shell << " " << word;
        }
    }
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
