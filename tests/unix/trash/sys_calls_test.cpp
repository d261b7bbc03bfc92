// The fault table: a countdown of successful calls, then one failure or
// failures for good, each with the errno asked for.
#include "unix/trash/sys_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SysCallsTest, CountdownThenOnceOrForGood) {
    const struct {
        int countdown, persist;
        const char* outcomes;  // s: the call succeeded, f: it failed
    } cases[] = {{0, 0, "fsss"}, {2, 0, "ssfs"}, {1, 1, "sfff"}};
    for (const auto& c : cases) {
        SysResetFaults();
        SysInjectFault(SysFstatat, c.countdown, c.persist, EIO);
        std::string seen;
        for (int i = 0; i < 4; ++i) {
            struct stat about;
            errno = 0;
            const int result = SysFstatatCall(AT_FDCWD, "/", &about, 0);
            seen += result == 0 ? 's' : 'f';
            if (result != 0) {
                EXPECT_EQ(errno, EIO);
            }
        }
        EXPECT_EQ(seen, c.outcomes) << c.countdown << c.persist;
        EXPECT_EQ(SysCallTable[SysFstatat].calls, 4);
        EXPECT_EQ(SysCallTable[SysOpenat].calls, 0);
    }
    SysResetFaults();
}

TEST(SysCallsTest, AFailedCloseStillReleasesTheDescriptor) {
    SysResetFaults();
    const int fd = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    SysInjectFault(SysClose, 0, 0, EIO);
    EXPECT_EQ(SysCloseCall(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    SysResetFaults();
}

// A row replaced by a test's function: the calls reach it once counted and
// past their fault, and SysResetFaults puts the C library's back.
int replacedCalls = 0;
int ReplacedFstatat(int folder, const char* path, struct stat* about,
                    int flags) {
    ++replacedCalls;
    return SysCallType<SysFstatat>::real(folder, path, about, flags);
}

TEST(SysCallsTest, AReplacedRowCallsItsFunctionAfterItsFault) {
    SysResetFaults();
    replacedCalls = 0;
    SysReplaceCall<SysFstatat>(ReplacedFstatat);
    SysInjectFault(SysFstatat, 1, 0, EIO);
    struct stat about;
    EXPECT_EQ(SysFstatatCall(AT_FDCWD, "/", &about, 0), 0);
    EXPECT_EQ(SysFstatatCall(AT_FDCWD, "/", &about, 0), -1);
    EXPECT_EQ(SysFstatatCall(AT_FDCWD, "/", &about, 0), 0);
    EXPECT_EQ(replacedCalls, 2);
    EXPECT_EQ(SysCallTable[SysFstatat].calls, 3);
    SysResetFaults();
    EXPECT_EQ(SysFstatatCall(AT_FDCWD, "/", &about, 0), 0);
    EXPECT_EQ(replacedCalls, 2);
}

}  // namespace
