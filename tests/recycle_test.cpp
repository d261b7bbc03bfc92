// The packed path list and the one shell request, its record and flags, on
// the fake.
#include "recycle/recycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_win32.h"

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

TEST(BuildPathMultiStringTest, LongListIsPackedWhole) {
    PathList list;
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        list.push_back("/w/T/entry" + std::to_string(i));
        expected += list.back() + '\0';
    }
    expected += '\0';
    EXPECT_EQ(Bytes(BuildPathMultiString(list)), expected);
}

class RecycleEntriesTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { FakeReset(); }
};

TEST_P(RecycleEntriesTest, OneRequestWithTheExactRecord) {
    using namespace std::string_literals;
    const bool shiftDown = GetParam();
    FakeSetShift(shiftDown);
    const PathList list = {"/w/T/a", "/w/T/S/b", "/w/T/S"};

    RecycleEntries(list);

    ASSERT_EQ(FakeRequests().size(), 1u);
    const FakeRequest& request = FakeRequests()[0];
    EXPECT_EQ(request.record.hwnd, nullptr);
    EXPECT_EQ(request.record.wFunc, UINT{FO_DELETE});
    EXPECT_EQ(request.record.pTo, nullptr);
    EXPECT_EQ(request.record.fFlags, shiftDown ? 0x4050 : 0x40);
    EXPECT_EQ(request.record.fAnyOperationsAborted, FALSE);
    EXPECT_EQ(request.record.hNameMappings, nullptr);
    EXPECT_EQ(request.record.lpszProgressTitle, nullptr);
    EXPECT_EQ(request.from, list);
    EXPECT_EQ(request.fromBytes, "/w/T/a\0/w/T/S/b\0/w/T/S\0\0"s);
}

TEST_P(RecycleEntriesTest, ShiftIsReadOnceJustBeforeTheRequest) {
    FakeSetShift(GetParam());
    RecycleEntries({"/w/T/a"});
    const std::vector<std::string> expected = {
        "GetKeyState(16)", "GetAsyncKeyState(16)", "SHFileOperationA()"};
    EXPECT_EQ(FakeLog(), expected);
}

INSTANTIATE_TEST_SUITE_P(Shift, RecycleEntriesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Down" : "Up";
                         });

TEST(RecycleShiftTest, DownWhenEitherReadSaysSo) {
    const struct {
        bool seenByThread;
        bool seenByKeyboard;
        int flags;
    } cases[] = {
        {false, false, 0x40},
        {true, false, 0x4050},
        {false, true, 0x4050},
        {true, true, 0x4050},
    };
    for (const auto& c : cases) {
        FakeReset();
        FakeSetShift(c.seenByThread, c.seenByKeyboard);
        RecycleEntries({"/w/T/a"});
        ASSERT_EQ(FakeRequests().size(), 1u);
        EXPECT_EQ(FakeRequests()[0].record.fFlags, c.flags)
            << c.seenByThread << c.seenByKeyboard;
    }
}

}  // namespace
