// The text of the trash: Path= encoding, info files, the names entries get
// in files/, and the mount points of mountinfo.
#include <gtest/gtest.h>
#include <time.h>

#include <ctype.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/posix/trash/trash_parts.h"
#include "platform/posix/trash/trash_text.h"

namespace {

TEST(TrashPathTest, EncodesEveryByteButTheUnreservedOnes) {
    const struct {
        std::string path;
        std::string encoded;
    } cases[] = {
        {"/home/u/a b", "/home/u/a%20b"},
        {"/x/100%", "/x/100%25"},
        {"/x/line\nbreak", "/x/line%0Abreak"},
        {"/x/\xc3\xa9t\xc3\xa9", "/x/%C3%A9t%C3%A9"},
        {"/x/\xff\x80", "/x/%FF%80"},
        {"/x/back\\slash", "/x/back%5Cslash"},
        {"rel/-._~/", "rel/-._~/"},
        {"/x/#?&=+", "/x/%23%3F%26%3D%2B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeTrashPath(c.path), c.encoded);
        std::string decoded;
        ASSERT_TRUE(DecodeTrashPath(c.encoded, &decoded));
        EXPECT_EQ(decoded, c.path);
    }
}

TEST(TrashPathTest, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    std::string decoded;
    ASSERT_TRUE(DecodeTrashPath(EncodeTrashPath(all), &decoded));
    EXPECT_EQ(decoded, all);
    // Every byte but the unreserved ones is written as its escape, each of
    // them at its own place.
    const std::string encoded = EncodeTrashPath(all);
    std::string expected;
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/') {
            expected += c;
        } else {
            char escape[4];
            snprintf(escape, sizeof escape, "%%%02X", byte);
            expected += escape;
        }
    }
    EXPECT_EQ(encoded, expected);
    for (const char line : {'\n', '\r', ' ', '\x7f'}) {
        EXPECT_EQ(encoded.find(line), std::string::npos) << int(line);
    }
}

TEST(TrashPathTest, MalformedEscapesAreRejected) {
    for (const char* bad : {"%", "/a%4", "%zz", "%G0", "/a%%41"}) {
        std::string decoded;
        EXPECT_FALSE(DecodeTrashPath(bad, &decoded)) << bad;
    }
}

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

TEST(TrashNameTest, FreeNamesKeepTheExtension) {
    const std::string x245(245, 'x');
    const struct {
        std::string name;
        unsigned attempt;
        std::string candidate;
    } cases[] = {
        {"index.js", 0, "index.js"},
        {"index.js", 1, "index.2.js"},
        {"index.js", 999, "index.1000.js"},
        {".bashrc", 1, ".bashrc.2"},
        {"Makefile", 2, "Makefile.3"},
        {"a.tar.gz", 1, "a.tar.2.gz"},
        {std::string(255, 'x'), 0, x245},
        {std::string(255, 'x'), 1, std::string(243, 'x') + ".2"},
        {std::string(251, 'x') + ".txt", 1, std::string(239, 'x') + ".2.txt"},
        {"a." + std::string(40, 'e'), 1, "a." + std::string(40, 'e') + ".2"},
        // A name of UTF-8 is cut between its characters: 122 two-byte
        // letters are 244 bytes, and the 245th byte would halve one.
        {Repeat("\xc3\xa9", 127), 0, Repeat("\xc3\xa9", 122)},
        {Repeat("\xe6\x97\xa5", 85), 1, Repeat("\xe6\x97\xa5", 81) + ".2"},
        // Not UTF-8: cut at the byte.
        {"\xff\xff" + Repeat("\xc3\xa9", 126), 0,
         "\xff\xff" + Repeat("\xc3\xa9", 126).substr(0, 243)},
    };
    for (const auto& c : cases) {
        const std::string candidate = TrashName(c.name, c.attempt);
        EXPECT_EQ(candidate, c.candidate) << c.name << " " << c.attempt;
        EXPECT_LE(candidate.size() + sizeof ".trashinfo" - 1, 255u);
    }
}

TEST(TrashInfoTest, DeletionDateIsLocalTime) {
    const time_t when = 1798000000;
    struct tm local;
    localtime_r(&when, &local);
    char expected[32];
    strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &local);
    EXPECT_EQ(FormatDeletionDate(when), expected);
    EXPECT_EQ(TrashInfoText("/a b", "2026-12-22T10:00:00"),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2026-12-22T10:00:00\n");
}

TEST(TrashNameTest, ValidUtf8IsToldFromBrokenBytes) {
    for (const char* good : {"", "plain", "caf\xc3\xa9", "\xf0\x9f\x98\x80"}) {
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    }
    for (const char* bad : {"\xff", "cut \xe6\x97", "\xc0\xaf", "\xed\xa0\x80",
                            "\xf5\x80\x80\x80"}) {
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
    }
}

TEST(MountPathTest, OctalEscapesAreUndone) {
    EXPECT_EQ(DecodeMountPath("/mnt/a\\040b"), "/mnt/a b");
    EXPECT_EQ(DecodeMountPath("/x\\011y\\012z\\134"), "/x\ty\nz\\");
    EXPECT_EQ(DecodeMountPath("/plain\\9"), "/plain\\9");
}

TEST(MountPathTest, DeepestMountHoldsThePath) {
    const std::vector<Mount> mounts = {{1, "8:1", "/", "/"},
                                       {2, "8:2", "/", "/home"},
                                       {3, "0:40", "/", "/home/u/m"},
                                       {4, "8:2", "/", "/home"}};
    const struct {
        const char* path;
        uint64_t id;
    } cases[] = {{"/etc", 1},
                 {"/home/u", 4},
                 {"/home/u/m/x", 3},
                 {"/home/u/mx", 4},
                 {"/", 1}};
    for (const auto& c : cases) {
        uint64_t id = 0;
        EXPECT_TRUE(MountHolding(mounts, c.path, &id)) << c.path;
        EXPECT_EQ(id, c.id) << c.path;
    }
}

}  // namespace
