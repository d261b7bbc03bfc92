// The text of the trash: Path= encoding, info files, the names entries get
// in files/, and the mount points of mountinfo.
#include <gtest/gtest.h>
#include <time.h>

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "unix/trash/mounts.h"
#include "unix/trash/trash_text.h"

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
    // Bytes 1 to 255, one row of sixteen a line: only the unreserved
    // letters, digits and "-._~", and the slash, are written as they are.
    const std::string expected =
        "%01%02%03%04%05%06%07%08%09%0A%0B%0C%0D%0E%0F"      // 0x00
        "%10%11%12%13%14%15%16%17%18%19%1A%1B%1C%1D%1E%1F"   // 0x10
        "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C-./"         // 0x20
        "0123456789%3A%3B%3C%3D%3E%3F"                       // 0x30
        "%40ABCDEFGHIJKLMNO"                                 // 0x40
        "PQRSTUVWXYZ%5B%5C%5D%5E_"                           // 0x50
        "%60abcdefghijklmno"                                 // 0x60
        "pqrstuvwxyz%7B%7C%7D~%7F"                           // 0x70
        "%80%81%82%83%84%85%86%87%88%89%8A%8B%8C%8D%8E%8F"   // 0x80
        "%90%91%92%93%94%95%96%97%98%99%9A%9B%9C%9D%9E%9F"   // 0x90
        "%A0%A1%A2%A3%A4%A5%A6%A7%A8%A9%AA%AB%AC%AD%AE%AF"   // 0xA0
        "%B0%B1%B2%B3%B4%B5%B6%B7%B8%B9%BA%BB%BC%BD%BE%BF"   // 0xB0
        "%C0%C1%C2%C3%C4%C5%C6%C7%C8%C9%CA%CB%CC%CD%CE%CF"   // 0xC0
        "%D0%D1%D2%D3%D4%D5%D6%D7%D8%D9%DA%DB%DC%DD%DE%DF"   // 0xD0
        "%E0%E1%E2%E3%E4%E5%E6%E7%E8%E9%EA%EB%EC%ED%EE%EF"   // 0xE0
        "%F0%F1%F2%F3%F4%F5%F6%F7%F8%F9%FA%FB%FC%FD%FE%FF";  // 0xF0
    EXPECT_EQ(EncodeTrashPath(all), expected);
    std::string decoded;
    ASSERT_TRUE(DecodeTrashPath(expected, &decoded));
    EXPECT_EQ(decoded, all);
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

// Sets TZ for one test and puts back what was there, so that the local time
// of a moment is known without the machine's zone.
class ZoneFor {
  public:
    explicit ZoneFor(const char* zone) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneFor() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneFor(const ZoneFor&) = delete;
    ZoneFor& operator=(const ZoneFor&) = delete;

  private:
    bool had_ = false;
    std::string old_;
};

TEST(TrashInfoTest, DeletionDateIsLocalTime) {
    // Zones written out in full, so that no zone file is needed.
    const struct {
        const char* zone;
        time_t when;
        const char* date;
    } cases[] = {
        {"UTC0", 1798000000, "2026-12-23T04:26:40"},
        {"UTC0", 0, "1970-01-01T00:00:00"},
        {"<+0530>-5:30", 1798000000, "2026-12-23T09:56:40"},
        {"<-03>3", 1798000000, "2026-12-23T01:26:40"},
        {"<-03>3", 0, "1969-12-31T21:00:00"},
        // Summer time in force: two hours ahead of UTC, not one.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782000000, "2026-06-21T02:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1798000000, "2026-12-23T05:26:40"},
    };
    for (const auto& c : cases) {
        const ZoneFor zone(c.zone);
        EXPECT_EQ(FormatDeletionDate(c.when), c.date)
            << c.zone << " " << c.when;
    }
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
    std::vector<Mount> mounts(4);
    const std::pair<uint64_t, const char*> points[] = {
        {1, "/"}, {2, "/home"}, {3, "/home/u/m"}, {4, "/home"}};
    for (size_t at = 0; at < mounts.size(); ++at) {
        mounts[at].id = points[at].first;
        mounts[at].path = points[at].second;
    }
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

// An info file read back: Path= decoded and DeletionDate, what other
// programs write too (CRLF, other groups and keys); no info file without
// its group and a well-encoded Path=.
TEST(TrashInfoTest, InfoFilesAreReadBack) {
    const struct {
        std::string text;
        int ok;
        std::string path, date;
    } cases[] = {
        {TrashInfoText("/a b/\xff", "2026-12-22T10:00:00"), 1, "/a b/\xff",
         "2026-12-22T10:00:00"},
        {"[Trash Info]\r\nDeletionDate=2020-01-01T00:00:00\r\nPath=rel%2Fx"
         "\r\n",
         1, "rel/x", "2020-01-01T00:00:00"},
        {"[Other]\nPath=/no\n[Trash Info]\nPath=/yes\nKey=v\n", 1, "/yes", ""},
        {"Path=/a\nDeletionDate=2020-01-01T00:00:00\n", 0, "", ""},
        {"[Trash Info]\nPath=/bad%zz\n", 0, "", ""},
        {"[Trash Info]\nDeletionDate=2020-01-01T00:00:00\n", 0, "", ""},
    };
    for (const auto& c : cases) {
        std::string path, date;
        EXPECT_EQ(ParseTrashInfo(c.text, &path, &date), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.text;
            EXPECT_EQ(date, c.date) << c.text;
        }
    }
}

}  // namespace
