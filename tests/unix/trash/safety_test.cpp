// The rules that keep other people's data and other users out of a
// request, each staged exactly: an entry already in files/ under the name a
// rename takes, a shared .Trash without its sticky bit, a trash folder of
// another user, a folder swapped for another on the way down, a target
// inside a trash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/unix/temp_folder.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash.h"

namespace {

// The file `path` holding `text`, its folders made first.
void Put(const std::string& path, const std::string& text = "") {
    MakeFolder(std::filesystem::path(path).parent_path());
    MakeFile(path, text);
}

// What one run said and did.
struct Outcome {
    int planned = 0;
    int ok = 0;
    EmptyCounts counts;
    std::string said;
};

class SafetyTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* home = getenv("HOME");
        savedHome_ = home ? home : "";
        MakeFolder(temp / "home");
        setenv("HOME", (temp / "home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        trash = temp / "home/.local/share/Trash";
    }
    void TearDown() override {
        SysResetFaults();
        for (const std::string& mount : mounts_) Unmount(mount);
        setenv("HOME", savedHome_.c_str(), 1);
    }

    // Empties `folder` without asking, standard error caught. A folder
    // outside the test's own temporary folder gets its plan alone: should
    // the plan accept it, the test fails and nothing runs.
    Outcome Empty(const std::string& folder) {
        Outcome outcome;
        const bool ownFolder = LeadsInside(temp.path(), folder);
        const std::string file = temp / "stderr";
        const int saved = dup(2);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 2);
        close(out);
        {
            Emptying run(folder, EmptyOptions());
            outcome.planned = run.Plan();
            if (outcome.planned && !ownFolder) {
                ADD_FAILURE() << "the plan accepted '" << folder
                              << "', outside the test's folder: nothing is run";
            } else if (outcome.planned) {
                outcome.ok = run.Run();
            }
            outcome.counts = run.Counts();
        }
        dup2(saved, 2);
        close(saved);
        outcome.said = ReadFile(file);
        return outcome;
    }

    // A tmpfs of the test's own at `folder`; false where mounting is not
    // allowed, known before anything runs.
    bool Volume(const std::string& folder) {
        MakeFolder(folder);
        if (!MountTmpfs(folder)) return false;
        mounts_.push_back(folder);
        return true;
    }

    TempFolder temp;
    std::string trash;
    const std::string uid = std::to_string(getuid());

  private:
    std::string savedHome_;
    std::vector<std::string> mounts_;
};

// An entry someone else left in files/, with no info file beside it, is
// never replaced: the entry takes the next free name, with the rename that
// refuses to replace and with the look-first rename of file systems
// without RENAME_NOREPLACE alike.
TEST_F(SafetyTest, AnEntryAlreadyInFilesIsNeverReplaced) {
    for (const bool noReplaceMissing : {false, true}) {
        const std::string label = noReplaceMissing ? "plain rename" : "";
        std::filesystem::remove_all(trash);
        std::filesystem::remove_all(temp / "T");
        Put(temp / "T/a", "mine");
        Put(trash + "/files/a", "someone else's");
        MakeFolder(trash + "/info");
        if (noReplaceMissing) {
            SysInjectFault(SysRenameat2, 0, 1, EINVAL);
        }
        const Outcome outcome = Empty(temp / "T");
        SysResetFaults();
        EXPECT_TRUE(outcome.ok) << label << outcome.said;
        EXPECT_EQ(ReadFile(trash + "/files/a"), "someone else's") << label;
        EXPECT_EQ(ReadFile(trash + "/files/a.2"), "mine") << label;
        EXPECT_TRUE(Exists(trash + "/info/a.2.trashinfo")) << label;
        EXPECT_FALSE(Exists(trash + "/info/a.trashinfo")) << label;
        EXPECT_FALSE(Exists(temp / "T/a")) << label;
    }
}

// A shared $topdir/.Trash is used only with its sticky bit, which keeps
// each user's folder in it their own; without it the user's own
// .Trash-UID takes the entries.
TEST_F(SafetyTest, ASharedTrashIsUsedOnlyWithItsStickyBit) {
    const std::string V = temp / "V";
    if (!Volume(V)) GTEST_SKIP() << "mounting is not allowed here";
    for (const mode_t mode : {01777, 0777}) {
        std::filesystem::remove_all(V + "/.Trash");
        std::filesystem::remove_all(V + "/.Trash-" + uid);
        MakeFolder(V + "/.Trash");
        chmod((V + "/.Trash").c_str(), mode);
        Put(V + "/T/a", "a");
        const Outcome outcome = Empty(V + "/T");
        EXPECT_TRUE(outcome.ok) << outcome.said;
        const std::string used =
            mode & S_ISVTX ? V + "/.Trash/" + uid : V + "/.Trash-" + uid;
        const std::string unused =
            mode & S_ISVTX ? V + "/.Trash-" + uid : V + "/.Trash/" + uid;
        EXPECT_EQ(ReadFile(used + "/files/a"), "a") << std::oct << mode;
        EXPECT_FALSE(Exists(unused)) << std::oct << mode;
        EXPECT_FALSE(Exists(temp / "home/.local/share/Trash/files/a"));
    }
}

// A volume trash folder that belongs to another user is never used: the
// entry stays, and the reason names the trash folder.
TEST_F(SafetyTest, ATrashFolderOfAnotherUserIsNeverUsed) {
    const std::string V = temp / "V";
    if (!Volume(V)) GTEST_SKIP() << "mounting is not allowed here";
    const std::string own = V + "/.Trash-" + uid;
    MakeFolder(own + "/files");
    MakeFolder(own + "/info");
    const uid_t other = getuid() + 1;
    ASSERT_EQ(chown(own.c_str(), other, other), 0)
        << "the tests make a folder of another user; they run as root";
    Put(V + "/T/a", "a");
    const Outcome outcome = Empty(V + "/T");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(ReadFile(V + "/T/a"), "a");
    EXPECT_FALSE(Exists(own + "/files/a"));
    EXPECT_EQ(outcome.said,
              "binit: cannot move '" + V +
                  "/T/a' to the Trash: the trash folder '" + own +
                  "' belongs to another user\n"
                  "binit: 0 entries moved to the Trash, 1 stays\n");
}

// Swaps `folder` for `impostor` before the next call of kind `call`.
struct Swap {
    SysCall call = SysOpenat;
    int after = 0;  // calls of that kind to let pass first
    std::string folder, impostor;
    bool done = false;
} swap;

void SwapBeforeCall(SysCall call) {
    if (swap.done || call != swap.call || swap.after-- > 0) return;
    swap.done = true;
    const std::string aside = swap.folder + ".aside";
    rename(swap.folder.c_str(), aside.c_str());
    rename(swap.impostor.c_str(), swap.folder.c_str());
}

// A folder on the way down that is swapped for another folder after it
// was planned is not entered: nothing in the impostor moves.
TEST_F(SafetyTest, AFolderSwappedOnTheWayDownIsNotEntered) {
    const std::string T = temp / "T";
    Put(T + "/zz/f", "planned");
    MakeFolder(T + "/zz/m");
    if (!Volume(T + "/zz/m")) GTEST_SKIP() << "mounting is not allowed here";
    Put(temp / "impostor/precious", "not planned");
    // The plan opens zz once; the run opens it again, and that open is the
    // one that meets the impostor.
    swap = Swap();
    swap.folder = T + "/zz";
    swap.impostor = temp / "impostor";
    const int opensBeforeRun = [&] {
        SysResetFaults();
        Emptying probe(T, EmptyOptions());
        const std::string file = temp / "probe";
        const int saved = dup(2);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 2);
        close(out);
        probe.Plan();
        dup2(saved, 2);
        close(saved);
        return SysCallTable[SysOpenat].calls;
    }();
    SysResetFaults();
    swap.after = opensBeforeRun;
    SysCallHook = SwapBeforeCall;
    const Outcome outcome = Empty(T);
    SysResetFaults();
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(ReadFile(T + "/zz/precious"), "not planned");
    EXPECT_FALSE(Exists(trash + "/files/precious"));
    EXPECT_NE(outcome.said.find("binit: '" + T +
                                "/zz' stays: it is no longer the folder that "
                                "was listed: nothing in it moves\n"),
              std::string::npos)
        << outcome.said;
    EXPECT_FALSE(outcome.ok);
    rename((T + "/zz").c_str(), (temp / "impostor").c_str());
    rename((T + "/zz.aside").c_str(), (T + "/zz").c_str());
}

// Moves the folder `moved` into `elsewhere` at the first open after
// `gone` has left: the request is then inside `moved`, or done with it.
struct Move {
    std::string gone, moved, elsewhere;
    bool done = false;
} move;

void MoveAfterGone(SysCall call) {
    if (move.done || call != SysOpenat || Exists(move.gone)) return;
    move.done = true;
    rename(move.moved.c_str(), move.elsewhere.c_str());
}

// Deeper than the folders kept open, the way back up goes through "..":
// when the folder in hand was moved meanwhile, ".." leads elsewhere, and
// nothing there is taken for what the folder above held; that folder is
// found again from the target instead.
TEST_F(SafetyTest, AClimbThatLandsElsewhereMovesNothingThere) {
    const std::string T = temp / "T";
    std::string level = T;
    for (int i = 1; i <= 8; ++i) {
        level += "/l" + std::to_string(i);
        if (i == 4) {
            for (int f = 0; f < 40; ++f) {
                Put(level + "/f" + std::to_string(f), "planned");
                Put(temp / "elsewhere/f" + std::to_string(f), "not planned");
            }
        }
        if (i == 5) Put(level + "/g");
    }
    // The home trash at the bottom keeps every level on the chain.
    const std::string data = level + "/data";
    MakeFolder(data + "/Trash/files");
    MakeFolder(data + "/Trash/info");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string l5 = T + "/l1/l2/l3/l4/l5";
    move = Move();
    move.gone = l5 + "/g";
    move.moved = l5;
    move.elsewhere = temp / "elsewhere/l5";
    // Four levels kept open: the fifth is left through "..".
    struct rlimit saved, small = {16, 16};
    getrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    SysCallHook = MoveAfterGone;
    const Outcome outcome = Empty(T);
    SysResetFaults();
    setrlimit(RLIMIT_NOFILE, &saved);
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(move.done);
    for (int f = 0; f < 40; ++f) {
        EXPECT_EQ(ReadFile(temp / "elsewhere/f" + std::to_string(f)),
                  "not planned")
            << f;
    }
    // The folder above is found again from the target, and gives up what
    // it holds.
    for (int f = 0; f < 40; ++f) {
        EXPECT_FALSE(Exists(T + "/l1/l2/l3/l4/f" + std::to_string(f))) << f;
    }
    EXPECT_TRUE(outcome.ok) << outcome.said;
}

// A target that is a trash folder, or lies inside one, is never emptied:
// its entries are in the trash already.
TEST_F(SafetyTest, ATargetInsideATrashIsNeverEmptied) {
    Put(trash + "/files/old/kept", "kept");
    Put(trash + "/info/old.trashinfo", "[Trash Info]\n");
    const struct {
        std::string target;
        std::string why;
    } cases[] = {{trash, "it is a trash folder"},
                 {trash + "/files", "it is inside a trash folder"},
                 {trash + "/files/old", "it is inside a trash folder"}};
    for (const auto& c : cases) {
        const Outcome outcome = Empty(c.target);
        EXPECT_FALSE(outcome.planned) << c.target;
        EXPECT_EQ(outcome.said,
                  "binit: cannot empty '" + c.target + "': " + c.why + "\n");
        EXPECT_EQ(ReadFile(trash + "/files/old/kept"), "kept");
    }
}

}  // namespace
