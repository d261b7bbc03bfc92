// SIGINT, SIGTERM and SIGHUP during a run, on one thread and in a pool:
// each stops the run after the entries in hand, names itself, and leaves
// what was there before the run in place afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::map<std::string, std::string> Entries;

const struct {
    int number;
    std::string name;
} kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// The test's own handler, there before the run and after it: a signal
// that reaches it during the run was not caught by the run.
volatile sig_atomic_t reachedTest = 0;
void TestCatcher(int signal) {
    reachedTest = signal;
}

// Raises `raised` as the `nth` call of kind `at` is made.
struct RaiseAt {
    SysCall at;
    int nth;
    int raised;
    int seen;
} raiseAt;
void RaiseAtTheChosenCall(SysCall call) {
    if (call == raiseAt.at && ++raiseAt.seen == raiseAt.nth) {
        raise(raiseAt.raised);
    }
}

class StopSignalTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        struct sigaction catcher = {};
        catcher.sa_handler = TestCatcher;
        sigemptyset(&catcher.sa_mask);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(sigaction(kSignals[i].number, &catcher, &saved_[i]), 0);
        }
    }
    void TearDown() override {
        SysResetFaults();
        for (size_t i = 0; i < 3; ++i) {
            sigaction(kSignals[i].number, &saved_[i], nullptr);
        }
        TrashFixture::TearDown();
    }

  private:
    struct sigaction saved_[3];
};

// Each signal, raised as the second entry is renamed or as the second
// info file is written, on one thread and with two threads preparing:
// the run stops after the entries in hand, every entry in place or in
// the trash with its info file, and says which signal stopped it.
TEST_F(StopSignalTest, EachSignalStopsTheRunAfterTheEntriesInHand) {
    const std::string T = temp / "T";
    const size_t entries = 40;  // one batch
    for (const auto& signal : kSignals) {
        for (const char* pool : {"1", "3,0"}) {
            for (const SysCall at : {SysRenameat2, SysWrite}) {
                const std::string name = signal.name + ", pool " + pool +
                                         ", at the " + SysCallTable[at].name;
                std::filesystem::remove_all(T);
                std::filesystem::remove_all(trash);
                MakeFolder(T);
                for (size_t n = 0; n < entries; ++n) {
                    MakeFile(T + "/f" + std::to_string(n));
                }
                const std::vector<std::string> order = DirectoryOrder(T);
                setenv("BINIT_POOL", pool, 1);
                SysResetFaults();
                raiseAt = {at, 2, signal.number, 0};
                reachedTest = 0;
                SysCallHook = RaiseAtTheChosenCall;
                const RunResult result = Empty(T);
                const int writes = SysCallTable[SysWrite].calls;
                SysResetFaults();
                EXPECT_EQ(reachedTest, 0) << name << ": not caught";
                EXPECT_EQ(result.counts.stoppedBy, signal.number) << name;
                EXPECT_EQ(result.ran, 0) << name;
                const TrashContents contents = ReadTrash(trash);
                EXPECT_TRUE(contents.withoutInfo.empty()) << name;
                EXPECT_TRUE(contents.withoutEntry.empty()) << name;
                const size_t went = result.counts.went;
                EXPECT_EQ(contents.entries.size(), went) << name;
                EXPECT_EQ(TreeOf(T).size() + went, entries) << name;
                const bool alone = std::string(pool) == "1";
                if (at == SysWrite) {
                    // Nothing moves: the batch's info files are removed,
                    // and no thread begins another entry.
                    EXPECT_EQ(went, 0u) << name;
                    if (alone) {
                        EXPECT_EQ(writes, 2) << name;
                    } else {
                        EXPECT_GE(writes, 2) << name;
                        EXPECT_LE(writes, 4) << name;
                    }
                } else if (alone) {
                    EXPECT_EQ(contents.entries,
                              (Entries{{order[0], T + "/" + order[0]},
                                       {order[1], T + "/" + order[1]}}))
                        << name;
                } else {
                    EXPECT_GE(went, 2u) << name;
                    EXPECT_LE(went, 4u) << name;
                }
                // What the stop left is counted apart from what stays.
                const std::string summary = Summary(went, 0);
                EXPECT_EQ(said, "binit: stopped by " + signal.name + "\n" +
                                    summary.substr(0, summary.size() - 1) +
                                    "; " + std::to_string(entries - went) +
                                    " entries not taken: the run was "
                                    "stopped\n")
                    << name;
                // What was there before the run is there again.
                raise(signal.number);
                EXPECT_EQ(reachedTest, signal.number) << name;
            }
        }
    }
}

}  // namespace
