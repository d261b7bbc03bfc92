// A throwaway home and data home for the trash library's tests, one
// folder's run of Emptying with standard output and standard error caught,
// and what a trash folder and a tree hold afterwards.
#ifndef BINIT_TESTS_UNIX_TRASH_TRASH_FIXTURE_H
#define BINIT_TESTS_UNIX_TRASH_TRASH_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "unix/trash/trash.h"
#include "unix/trash/undo.h"

// What a trash folder holds: for each info file, its name in files/ and
// the Path= it records, decoded; and the names in files/ with no info
// file, and info files with no entry.
struct TrashContents {
    std::map<std::string, std::string> entries;  // name in files/ -> Path=
    std::vector<std::string> withoutInfo;
    std::vector<std::string> withoutEntry;
};
TrashContents ReadTrash(const std::string& trash);

// Every path below `root`, relative to it and sorted, folders followed by
// a '/'; links are not followed. Empty when `root` is gone or empty.
std::vector<std::string> TreeOf(const std::string& root);

// Stops the clock the request's batches are timed by, until the next
// SysResetFaults: batches then close by their count alone, however slow
// the machine, so that a test can count them.
void StopBatchClock();

// The device and inode of what `fd` is open on; {0, 0} when fstat fails.
FileId IdOfFd(int fd);

// The device and inode of `path` itself, a link not followed; {0, 0} when
// lstat fails.
FileId IdOfPath(const std::string& path);

// The names in `folder` in the order its listing gives them.
std::vector<std::string> DirectoryOrder(const std::string& folder);

// The closing line of a run: "binit: N entries moved to the Trash, M
// stay", each count in its own number.
std::string Summary(size_t went, size_t stayed);

// How a run of the fixture went.
struct RunResult {
    int planned = 0;  // what Plan returned
    int ran = 0;      // what Run returned; -1 when PrintPlan failed
    EmptyCounts counts;
};

// How an undo of the fixture went.
struct UndoResult {
    int planned = 0;  // what Plan returned
    int ran = 0;      // what Run (or PrintPlan) returned
    std::string when;
    UndoCounts counts;
};

// Every path below `root` with what a rename keeps of it: type, mode,
// size, content, link target and modification time, one line each.
std::vector<std::string> SnapshotOf(const std::string& root);

class TrashFixture : public testing::Test {
  protected:
    // Both disarm every fault of the system-call table.
    void SetUp() override;
    void TearDown() override;

    // Empties `folder` as `binit -y` does: Plan, then ReportKnownStays and
    // Run; with `dryRun`, Plan, PrintPlan and Run, as binit -n does.
    // Standard error ends in `said`, standard output in `shown`. A folder
    // outside the test's own temporary folder (the root, a system folder)
    // gets its plan alone: should the plan accept it, the test fails and
    // nothing runs.
    RunResult Empty(const std::string& folder, int dryRun = 0);

    // Puts back the last emptying of `folder` as `binit --undo -y` does:
    // Plan, then Run; with `dryRun`, Plan and PrintPlan. A folder outside
    // the test's own temporary folder gets its plan alone, and fails the
    // test should the plan accept it.
    UndoResult UndoLast(const std::string& folder, int dryRun = 0);

    TempFolder temp;
    std::string home;   // $HOME
    std::string trash;  // the home trash
    std::string said;   // standard error of the last run
    std::string shown;  // standard output of the last run

  private:
    // Calls `run` with standard error caught in `said` and standard output
    // in `shown`, telling it whether `folder` is inside the test's own
    // temporary folder; `run` returns what its plan returned. Should a
    // plan accept a folder outside it, the test fails, naming `what`.
    // Returns what `run` returned.
    int Caught(const std::string& folder, const char* what,
               const std::function<int(bool ownFolder)>& run);

    std::vector<std::pair<std::string, std::string>> saved_;
    // The top folder of the volume holding the temporary folder, and the
    // temporary folder's path from there: no entry of a test may go to
    // that volume's trash, whoever else uses it.
    std::string top_;
    std::string fromTop_;
};

#endif  // BINIT_TESTS_UNIX_TRASH_TRASH_FIXTURE_H
