// The packed path list and the one shell request, its record and flags, on
// the fake.
#include "recycle/recycle.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/fake/fake_win32.h"
#include "tests/shift_flags.h"

namespace {

std::string Bytes(const std::vector<char>& packed) {
    return std::string(packed.begin(), packed.end());
}

TEST(BuildPathMultiStringTest, PacksEachPathWithItsNulAndOneMore) {
    using namespace std::string_literals;
    const struct {
        PathList list;
        std::string packed;
    } cases[] = {
        {{"E"}, "E\0\0"s},
        {{"T\\a", "T\\S"}, "T\\a\0T\\S\0\0"s},
        // Order is kept, duplicates stay, nothing is made absolute.
        {{"b", "a", "b", "rel/x", "/abs"}, "b\0a\0b\0rel/x\0/abs\0\0"s},
        {{"name with blanks", "\xe9t\xe9"}, "name with blanks\0\xe9t\xe9\0\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(BuildPathMultiString(c.list)), c.packed);
    }
}

// The list as the shell reads it back: strings one after another, each to
// its NUL, until an empty one. Returns the paths read, and in *end the
// offset just past the empty string, or the size when the list never ends.
PathList ReadPathMultiString(const std::vector<char>& packed, size_t* end) {
    PathList paths;
    size_t at = 0;
    while (at < packed.size()) {
        const char* path = packed.data() + at;
        const size_t length = strnlen(path, packed.size() - at);
        at += length + 1;
        if (length == 0) break;
        paths.emplace_back(path, length);
    }
    *end = at;
    return paths;
}

TEST(BuildPathMultiStringTest, LongListIsPackedWhole) {
    PathList list;
    for (int i = 0; i < 10000; ++i) {
        list.push_back("/w/T/entry" + std::to_string(i));
    }
    const std::vector<char> packed = BuildPathMultiString(list);
    // 10,000 paths of "/w/T/entry" and a number, each with its NUL: ten
    // numbers of one digit, 90 of two, 900 of three and 9,000 of four, and
    // the one NUL that ends the list.
    const size_t size =
        10000 * (10 + 1) + 10 * 1 + 90 * 2 + 900 * 3 + 9000 * 4 + 1;
    ASSERT_EQ(packed.size(), size);
    EXPECT_EQ(size, 148891u);
    size_t end = 0;
    EXPECT_EQ(ReadPathMultiString(packed, &end), list);
    EXPECT_EQ(end, packed.size());
    EXPECT_EQ(Bytes(packed).substr(0, 24),
              std::string("/w/T/entry0\0/w/T/entry1\0", 24));
    EXPECT_EQ(Bytes(packed).substr(size - 16),
              std::string("/w/T/entry9999\0\0", 16));
}

class RecycleEntriesTest : public testing::TestWithParam<ShiftFlags> {
  protected:
    void SetUp() override { FakeReset(); }
};

TEST_P(RecycleEntriesTest, OneRequestWithTheExactRecord) {
    using namespace std::string_literals;
    const ShiftFlags& shift = GetParam();
    FakeSetShift(shift.seenByThread, shift.seenByKeyboard);
    const PathList list = {"/w/T/a", "/w/T/S/b", "/w/T/S"};

    RecycleEntries(list);

    ASSERT_EQ(FakeRequests().size(), 1u);
    const FakeRequest& request = FakeRequests()[0];
    EXPECT_EQ(request.record.hwnd, nullptr);
    EXPECT_EQ(request.record.wFunc, UINT{FO_DELETE});
    EXPECT_EQ(request.record.pTo, nullptr);
    EXPECT_EQ(request.record.fFlags, shift.flags);
    EXPECT_EQ(request.record.fAnyOperationsAborted, FALSE);
    EXPECT_EQ(request.record.hNameMappings, nullptr);
    EXPECT_EQ(request.record.lpszProgressTitle, nullptr);
    EXPECT_EQ(request.from, list);
    EXPECT_EQ(request.fromBytes, "/w/T/a\0/w/T/S/b\0/w/T/S\0\0"s);
}

TEST_P(RecycleEntriesTest, ShiftIsReadOnceJustBeforeTheRequest) {
    const ShiftFlags& shift = GetParam();
    FakeSetShift(shift.seenByThread, shift.seenByKeyboard);
    RecycleEntries({"/w/T/a"});
    const std::vector<std::string> expected = {
        "GetKeyState(16)", "GetAsyncKeyState(16)", "SHFileOperationA()"};
    EXPECT_EQ(FakeLog(), expected);
}

INSTANTIATE_TEST_SUITE_P(Shift, RecycleEntriesTest,
                         testing::ValuesIn(kShiftFlags),
                         [](const testing::TestParamInfo<ShiftFlags>& info) {
                             const ShiftFlags& shift = info.param;
                             if (shift.seenByThread && shift.seenByKeyboard)
                                 return "DownForBoth";
                             if (shift.seenByThread) return "DownForTheThread";
                             if (shift.seenByKeyboard)
                                 return "DownOnTheKeyboard";
                             return "Up";
                         });

}  // namespace
