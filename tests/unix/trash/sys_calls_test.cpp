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

}  // namespace
