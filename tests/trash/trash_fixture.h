// A throwaway home and data home for the trash library's tests, a walk of
// a real tree in post-order as the core makes it, and a look at a trash
// folder afterwards.
#ifndef BINIT_TESTS_TRASH_TRASH_FIXTURE_H
#define BINIT_TESTS_TRASH_TRASH_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/trash/trash.h"
#include "tests/posix/temp_folder.h"

// Every entry below `root`, each folder after what it holds; links and
// mount roots are entries, never entered. `seen` gets what a listing of
// each folder sees, trash folders left out (a test adds those).
std::vector<std::string> PostOrder(const std::string& root,
                                   ListingSeen* seen = nullptr);

// The double-NUL list of `items`.
std::string PathList(const std::vector<std::string>& items);

// What a trash folder holds: for each info file, its name in files/ and
// the Path= it records, decoded; and the names in files/ with no info
// file, and info files with no entry.
struct TrashContents {
    std::map<std::string, std::string> entries;  // name in files/ -> Path=
    std::vector<std::string> withoutInfo;
    std::vector<std::string> withoutEntry;
};
TrashContents ReadTrash(const std::string& trash);

class TrashFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one request over `items` below `root`, standard error caught.
    TrashResult Run(const std::vector<std::string>& items,
                    const std::string& root, const ListingSeen* seen = nullptr,
                    int dryRun = 0);
    // Walks `root` as the core does and empties it.
    TrashResult Empty(const std::string& root, ListingSeen* seen = nullptr);

    TempFolder temp;
    std::string home;   // $HOME
    std::string trash;  // the home trash
    std::string said;   // standard error of the last request
    std::string shown;  // standard output of the last request

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

#endif  // BINIT_TESTS_TRASH_TRASH_FIXTURE_H
