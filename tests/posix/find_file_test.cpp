// The POSIX listing on real folders: what it gives the walk, what it says
// when a folder cannot be listed, and that it holds no descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/win32.h"
#include "platform/posix/posix_layer.h"
#include "platform/posix/run_state.h"
#include "platform/posix/sys_calls.h"
#include "tests/posix/temp_folder.h"

namespace {

struct Found {
    std::string name;
    DWORD attributes;
    bool operator==(const Found& other) const {
        return name == other.name && attributes == other.attributes;
    }
};

void PrintTo(const Found& found, std::ostream* out) {
    *out << found.name << ":" << std::hex << found.attributes;
}

// Every entry FindFirstFileA and FindNextFileA give for `pattern`, in order.
// Empty when the first call fails; `error` gets the last error either way.
std::vector<Found> List(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<Found> found;
    WIN32_FIND_DATAA record;
    HANDLE listing = FindFirstFileA(pattern.c_str(), &record);
    if (listing == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return found;
    }
    do {
        found.push_back({record.cFileName, record.dwFileAttributes});
    } while (FindNextFileA(listing, &record));
    if (error) *error = GetLastError();
    EXPECT_TRUE(FindClose(listing));
    return found;
}

std::vector<Found> Sorted(std::vector<Found> found) {
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.name < b.name; });
    return found;
}

const DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
const DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;

class FindFileTest : public testing::Test {
  protected:
    void SetUp() override { ForgetListings(); }
    TempFolder temp;
};

TEST_F(FindFileTest, ListingStartsWithDotThenDotDotWhateverReaddirSays) {
    // Many entries, so that readdir's own order would put "." elsewhere.
    for (int i = 0; i < 200; ++i) MakeFile(temp / ("f" + std::to_string(i)));
    DWORD error = 0;
    const std::vector<Found> found = List(temp / "*.*", &error);
    ASSERT_EQ(found.size(), 202u);
    EXPECT_EQ(found[0], (Found{".", kDir}));
    EXPECT_EQ(found[1], (Found{"..", kDir}));
    EXPECT_EQ(error, DWORD{ERROR_NO_MORE_FILES});
}

TEST_F(FindFileTest, AttributesOfEveryKindOfEntry) {
    MakeFolder(temp / "T/dir");
    MakeFolder(temp / "elsewhere");
    MakeFile(temp / "T/file");
    MakeFile(temp / "T/.hidden");
    MakeLink("../elsewhere", temp / "T/to-dir");
    MakeLink("file", temp / "T/to-file");
    MakeLink("/nonexistent/binit", temp / "T/dangling");
    const std::vector<Found> expected = {
        {".", kDir},
        {"..", kDir},
        {".hidden", 0},
        {"dangling", kLink},
        {"dir", kDir},
        {"file", 0},
        {"to-dir", kDir | kLink},
        {"to-file", kLink},
    };
    EXPECT_EQ(Sorted(List(temp / "T/*.*")), expected);
}

TEST_F(FindFileTest, LookupDescribesTheNamedEntryItself) {
    MakeFolder(temp / "dir");
    MakeFile(temp / "file");
    MakeLink("dir", temp / "link");
    const struct {
        std::string path;
        std::vector<Found> found;
    } cases[] = {
        {temp / "dir", {{"dir", kDir}}},
        {temp / "dir/", {{"dir", kDir}}},
        {temp / "file", {{"file", 0}}},
        {temp / "link", {{"link", kDir | kLink}}},
    };
    for (const auto& c : cases) EXPECT_EQ(List(c.path), c.found) << c.path;
}

TEST_F(FindFileTest, PatternInTheLastComponentOnly) {
    MakeFolder(temp / "a*b");
    MakeFile(temp / "a*b/inner");
    MakeFile(temp / "axb");
    MakeFile(temp / "other.txt");
    const struct {
        std::string pattern;
        std::vector<Found> found;
    } cases[] = {
        {temp / "a?b", {{"a*b", kDir}, {"axb", 0}}},
        {temp / "*.txt", {{"other.txt", 0}}},
        {temp / "other.*", {{"other.txt", 0}}},
        {temp / "a*b/*", {{".", kDir}, {"..", kDir}, {"inner", 0}}},
        {temp / "zz*", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sorted(List(c.pattern)), c.found) << c.pattern;
    }
}

TEST_F(FindFileTest, FailuresSayWhy) {
    MakeFile(temp / "file");
    const struct {
        std::string pattern;
        DWORD error;
    } cases[] = {
        {temp / "missing", ERROR_FILE_NOT_FOUND},
        {temp / "zz*", ERROR_FILE_NOT_FOUND},
        {temp / "missing/*.*", ERROR_PATH_NOT_FOUND},
        {temp / "missing/x", ERROR_PATH_NOT_FOUND},
        {temp / "file/*.*", ERROR_DIRECTORY},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_TRUE(List(c.pattern, &error).empty()) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

TEST_F(FindFileTest, RootIsNeverFoundHoweverSpelled) {
    for (const char* root : {"/", "//", "///", "/.", "/..", "/./", "/../.."}) {
        DWORD error = 0;
        EXPECT_TRUE(List(root, &error).empty()) << root;
        EXPECT_EQ(error, DWORD{ERROR_FILE_NOT_FOUND}) << root;
    }
}

TEST_F(FindFileTest, UnreadableFolderFailsToOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "root may list any folder";
    MakeFolder(temp / "locked");
    chmod((temp / "locked").c_str(), 0);
    DWORD error = 0;
    EXPECT_TRUE(List(temp / "locked/*.*", &error).empty());
    EXPECT_EQ(error, DWORD{ERROR_ACCESS_DENIED});
    chmod((temp / "locked").c_str(), 0700);
}

TEST_F(FindFileTest, MountPointIsAReparsePoint) {
    MakeFolder(temp / "T/volume");
    MakeFolder(temp / "T/plain");
    if (!MountTmpfs(temp / "T/volume")) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    const std::vector<Found> listed = Sorted(List(temp / "T/*.*"));
    const std::vector<Found> looked = List(temp / "T/volume");
    Unmount(temp / "T/volume");
    const std::vector<Found> expected = {
        {".", kDir}, {"..", kDir}, {"plain", kDir}, {"volume", kDir | kLink}};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(looked, (std::vector<Found>{{"volume", kDir | kLink}}));
}

// Standard error into a file for the life of the object.
class CaughtError {
  public:
    explicit CaughtError(const std::string& file) : file_(file) {
        saved_ = dup(2);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 2);
        close(out);
    }
    ~CaughtError() { Said(); }
    std::string Said() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return ReadFile(file_);
    }

  private:
    std::string file_;
    int saved_ = -1;
};

int OpenDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (readdir(folder)) ++count;
    closedir(folder);
    return count;
}

TEST_F(FindFileTest, ListingHoldsNoDescriptorWhileOpen) {
    MakeFolder(temp / "T");
    for (int i = 0; i < 50; ++i) MakeFile(temp / ("T/f" + std::to_string(i)));
    const int before = OpenDescriptors();
    WIN32_FIND_DATAA record;
    HANDLE listing = FindFirstFileA((temp / "T/*.*").c_str(), &record);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDescriptors(), before);
    int count = 1;
    while (FindNextFileA(listing, &record)) ++count;
    EXPECT_EQ(count, 52);
    FindClose(listing);
    ForgetListings();
}

TEST_F(FindFileTest, FailedListingIsNamedWithWhatItMeans) {
    MakeFolder(temp / "T");
    for (int i = 0; i < 50; ++i) MakeFile(temp / ("T/f" + std::to_string(i)));
    MakeFolder(temp / "deep");
    const struct {
        const char* name;
        SysCall call;
        int countdown;
        int error;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"a read fails mid-way", SysReaddir, 20, EIO, temp / "T",
         "Input/output error"},
        {"it cannot be opened", SysOpenat, 0, EACCES, temp / "T",
         "Permission denied"},
        {"a path too long", SysCallKinds, 0, 0, temp / "deep",
         "a path in it is longer than 4095 bytes"},
    };
    // A folder whose own path fits, though its pattern would not.
    std::string deep = temp / "deep";
    while (deep.size() < 3700) {
        deep += "/" + std::string(200, 'd');
        MakeFolder(deep);
    }
    deep += "/" + std::string(3900 - deep.size() - 1, 'e');
    MakeFolder(deep);
    MakeFolder(deep + "/" + std::string(MAX_PATH - 2 - deep.size(), 'n'));
    for (const auto& c : cases) {
        const std::string folder = c.call == SysCallKinds ? deep : c.folder;
        ForgetListings();
        Listings().root = temp.path();  // not the target: a failure is said
        const int before = OpenDescriptors();
        SysResetFaults();
        if (c.call != SysCallKinds) {
            SysInjectFault(c.call, c.countdown, 0, c.error);
        }
        CaughtError caught(temp / "stderr");
        WIN32_FIND_DATAA record;
        EXPECT_EQ(FindFirstFileA((folder + "/*.*").c_str(), &record),
                  INVALID_HANDLE_VALUE)
            << c.name;
        SysResetFaults();
        EXPECT_EQ(caught.Said(), "binit: cannot list '" + folder +
                                     "': " + c.reason +
                                     "; it and what follows it stay\n")
            << c.name;
        EXPECT_EQ(OpenDescriptors(), before) << c.name;
        EXPECT_EQ(Listings().unlisted, 1u) << c.name;
    }
    ForgetListings();
}

TEST_F(FindFileTest, LookupsAndAMissingTargetSayNothing) {
    ForgetListings();
    CaughtError caught(temp / "stderr");
    WIN32_FIND_DATAA record;
    for (const std::string& path :
         {temp / "missing", temp / "missing/*.*", temp / "zz*"}) {
        EXPECT_EQ(FindFirstFileA(path.c_str(), &record), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(caught.Said(), "");
}

TEST_F(FindFileTest, TrashFolderListsEmptyAndTheListingRecordsIt) {
    const char* saved = getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    MakeFolder(temp / "data/Trash/files/deep/deeper");
    MakeFolder(temp / "data/other");
    ForgetListings();
    EXPECT_EQ(
        Sorted(List(temp / "data/*.*")),
        (std::vector<Found>{
            {".", kDir}, {"..", kDir}, {"Trash", kDir}, {"other", kDir}}));
    EXPECT_EQ(List(temp / "data/Trash/*.*"),
              (std::vector<Found>{{".", kDir}, {"..", kDir}}));
    EXPECT_EQ(Listings().root, temp / "data");
    EXPECT_EQ(Listings().trashes.count(temp / "data/Trash"), 1u);
    EXPECT_EQ(Listings().folders.size(), 2u);
    ForgetListings();
    if (saved) {
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// A target that is a trash, or lies inside one, is said to stay before
// anything is asked: it lists empty, and the run counts it as staying.
TEST_F(FindFileTest, TargetThatIsATrashOrInOneListsEmptyAndSaysSo) {
    const char* saved = getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    MakeFolder(temp / "data/Trash/files/old");
    MakeFolder(temp / "data/Trash/info");
    const std::string uid = std::to_string(getuid());
    const std::string V = temp / "V";
    MakeFolder(V);
    const bool mounted = MountTmpfs(V);
    if (mounted) MakeFolder(V + "/.Trash-" + uid + "/files/old");
    const struct {
        std::string target;
        const char* said;
    } cases[] = {
        {temp / "data/Trash", "it is the trash"},
        {temp / "data/Trash/files", "it is inside the trash"},
        {temp / "data/Trash/files/old", "it is inside the trash"},
        {V + "/.Trash-" + uid, "it is the trash"},
        {V + "/.Trash-" + uid + "/files/old", "it is inside the trash"},
    };
    for (const auto& c : cases) {
        if (!mounted && c.target.compare(0, V.size(), V) == 0) continue;
        ForgetListings();
        Outcome = RunOutcome();
        CaughtError caught(temp / "stderr");
        EXPECT_EQ(List(c.target + "/*.*"),
                  (std::vector<Found>{{".", kDir}, {"..", kDir}}))
            << c.target;
        EXPECT_EQ(caught.Said(), "binit: '" + c.target + "' stays: " + c.said +
                                     ": nothing in it moves\n");
        EXPECT_EQ(Outcome.stayed, 1u) << c.target;
    }
    // Below the target, a trash lists empty without a word.
    ForgetListings();
    Outcome = RunOutcome();
    CaughtError caught(temp / "stderr");
    List(temp / "data/*.*");
    EXPECT_EQ(List(temp / "data/Trash/*.*"),
              (std::vector<Found>{{".", kDir}, {"..", kDir}}));
    EXPECT_EQ(caught.Said(), "");
    EXPECT_EQ(Outcome.stayed, 0u);
    ForgetListings();
    Outcome = RunOutcome();
    if (mounted) Unmount(V);
    if (saved) {
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(FullPathTest, JoinsAndTidiesWithoutResolving) {
    TempFolder temp;
    MakeFolder(temp / "real/inner");
    MakeFolder(temp / "elsewhere/deeper");
    MakeLink(temp / "elsewhere/deeper", temp / "link");
    ASSERT_EQ(chdir((temp / "real").c_str()), 0);
    const std::string cwd = temp / "real";
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/no/such/b", "/no/such/b"},
        {"/no//such/./c/", "/no/such/c"},
        {"sub", cwd + "/sub"},
        {"./sub/", cwd + "/sub"},
        {"inner/..", cwd},
        {"..", temp.path()},
        {temp / "real/inner/../..", temp.path()},
        // Past a link ".." leads to the parent of its target: it stays.
        {temp / "link/..", temp / "link/.."},
        {temp / "link/../..", temp / "link/../.."},
        {temp / "link/x/..", temp / "link/x/.."},
        {"/missing/..", "/missing/.."},
        {"/..", "/"},
        {"/", "/"},
        {"//", "/"},
    };
    for (const auto& c : cases) {
        char buffer[MAX_PATH];
        char* part = nullptr;
        const DWORD length =
            GetFullPathNameA(c.in.c_str(), sizeof buffer, buffer, &part);
        EXPECT_EQ(std::string(buffer, length), c.out) << c.in;
    }
}

TEST(FullPathTest, TooSmallBufferGetsTheSizeNeeded) {
    char small[4] = "xyz";
    EXPECT_EQ(GetFullPathNameA("/abc/def", sizeof small, small, nullptr), 9u);
    EXPECT_STREQ(small, "xyz");
    EXPECT_EQ(GetFullPathNameA("", 0, nullptr, nullptr), 0u);
}

}  // namespace
