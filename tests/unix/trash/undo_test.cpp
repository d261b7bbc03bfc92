// Putting back a folder's last emptying on real folders: the tree comes
// back as it was, whole; what cannot go back (a place taken, a folder gone
// or now a link) stays in the trash, named; only the latest emptying of
// the folder comes back, and nothing trashed from elsewhere; a dry run
// moves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_text.h"

namespace {

typedef std::map<std::string, std::string> Entries;
typedef std::vector<std::string> Paths;

// Puts an entry in the trash by hand, as another program would.
void Trashed(const std::string& trash, const std::string& name,
             const std::string& path, const std::string& date,
             bool folder = false) {
    MakeFolder(trash + "/files");
    MakeFolder(trash + "/info");
    if (folder) {
        MakeFolder(trash + "/files/" + name);
    } else {
        MakeFile(trash + "/files/" + name, name);
    }
    MakeFile(trash + "/info/" + name + ".trashinfo", TrashInfoText(path, date));
}

// The lines of SnapshotOf(`root`) but those that begin with one of
// `skipped`: the folders that stay, whose times the renames out of them
// and back change, and the trash.
Paths SnapshotBut(const std::string& root, const Paths& skipped) {
    Paths lines;
    for (const std::string& line : SnapshotOf(root)) {
        bool skip = false;
        for (const std::string& start : skipped) {
            skip = skip || line.compare(0, start.size(), start) == 0;
        }
        if (!skip) lines.push_back(line);
    }
    return lines;
}

class UndoTest : public TrashFixture {
  protected:
    // A tree of every kind of entry, with modes and times of its own.
    void MakeTree(const std::string& T) {
        MakeFolder(T + "/d/e");
        MakeFile(T + "/d/e/deep", "deep");
        MakeFile(T + "/a", "a");
        MakeFile(T + "/.hidden", "h");
        MakeFolder(T + "/.dotdir");
        MakeFile(T + "/\xff\xfe-not-utf8", "bytes");
        MakeFile(T + "/" + std::string(255, 'L'), "long");
        MakeLink("a", T + "/to-a");
        MakeLink("/nowhere/at/all", T + "/dangling");
        MakeLink("d", T + "/to-d");
        chmod((T + "/d").c_str(), 0750);
        chmod((T + "/a").c_str(), 0640);
        chmod((T + "/.dotdir").c_str(), 0700);
    }
};

// Emptied, then undone: the tree is the one it was, every path, type,
// mode, size, content, link target and time, and the trash is empty; also
// when the emptying went one level down around a folder that stays (it
// holds the home trash).
TEST_F(UndoTest, EmptiedThenUndoneIsTheTreeItWas) {
    const std::string T = temp / "T";
    for (const bool split : {false, true}) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeTree(T);
        if (split) {
            setenv("XDG_DATA_HOME", (T + "/S/data").c_str(), 1);
            trash = T + "/S/data/Trash";
            MakeFolder(trash + "/files");
            MakeFolder(trash + "/info");
            MakeFile(T + "/S/b", "b");
            MakeTree(T + "/S/inner");
        }
        const Paths skipped = split ? Paths{"S mode=", "S/data"} : Paths();
        const Paths before = SnapshotBut(T, skipped);
        ASSERT_EQ(Empty(T).ran, 1) << said;
        ASSERT_EQ(SnapshotBut(T, skipped), Paths()) << said;
        const size_t trashed = ReadTrash(trash).entries.size();
        const UndoResult undo = UndoLast(T);
        EXPECT_EQ(undo.ran, 1) << said;
        EXPECT_EQ(said, "");
        EXPECT_EQ(undo.counts.back, trashed);
        EXPECT_EQ(undo.counts.folders + undo.counts.files, trashed);
        EXPECT_EQ(SnapshotBut(T, skipped), before) << "split: " << split;
        const TrashContents left = ReadTrash(trash);
        EXPECT_TRUE(left.entries.empty());
        EXPECT_TRUE(left.withoutEntry.empty());
        EXPECT_TRUE(left.withoutInfo.empty());
    }
}

// What cannot go back stays in the trash with its info file, named with
// the reason; nothing is created or overwritten to make room, and
// nothing goes through a link; everything else comes back.
TEST_F(UndoTest, WhatCannotGoBackStaysInTheTrashNamed) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    const struct {
        const char* name;
        std::function<void()> make;  // after the entries are in the trash
        Paths tree;                  // of T afterwards
        std::string reason;          // of T/in/x
    } cases[] = {
        {"its place is taken",
         [&] {
             MakeFolder(T + "/in");
             MakeFile(T + "/in/x", "new");
         },
         Paths{"a", "in/", "in/x"}, "its place is taken"},
        {"its folder is gone", [&] {}, Paths{"a"},
         "its folder '" + T + "/in' is gone"},
        {"its folder is now a link",
         [&] {
             MakeFolder(T + "/elsewhere");
             MakeLink("elsewhere", T + "/in");
         },
         Paths{"a", "elsewhere/", "in"},
         "its folder '" + T + "/in' is now a link"},
        {"its folder is now a file", [&] { MakeFile(T + "/in", "file"); },
         Paths{"a", "in"}, "its folder '" + T + "/in' is now not a folder"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        Trashed(trash, "a", T + "/a", date);
        Trashed(trash, "x", T + "/in/x", date);
        c.make();
        const UndoResult undo = UndoLast(T);
        EXPECT_EQ(undo.ran, 0) << c.name;
        EXPECT_EQ(said, "binit: '" + T +
                            "/in/x' stays in the Trash: " + c.reason +
                            "\nbinit: 1 entry put back, 1 stay in the Trash\n")
            << c.name;
        EXPECT_EQ(TreeOf(T), c.tree) << c.name;
        EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"x", T + "/in/x"}}))
            << c.name;
        EXPECT_EQ(ReadFile(T + "/a"), "a") << c.name;
        if (TreeOf(T) == Paths{"a", "in/", "in/x"}) {
            EXPECT_EQ(ReadFile(T + "/in/x"), "new");
        }
        if (std::string(c.name) == "its folder is now a link") {
            EXPECT_EQ(TreeOf(T + "/elsewhere"), Paths());
        }
    }
}

// A folder on the way that is now another file system (a tmpfs mounted
// there since): the entry stays in the trash, named, and nothing lands on
// the mount.
TEST_F(UndoTest, AFolderNowOnAnotherFileSystemTakesNothing) {
    const std::string T = temp / "T";
    if (!CanMountTmpfs(temp / "probe")) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    const std::string date = "2030-01-01T10:00:00";
    MakeFolder(T + "/m");
    Trashed(trash, "a", T + "/a", date);
    Trashed(trash, "x", T + "/m/x", date);
    ASSERT_TRUE(MountTmpfs(T + "/m"));
    const UndoResult undo = UndoLast(T);
    const Paths onMount = TreeOf(T + "/m");
    Unmount(T + "/m");
    EXPECT_EQ(undo.ran, 0);
    EXPECT_EQ(said, "binit: '" + T + "/m/x' stays in the Trash: its folder '" +
                        T +
                        "/m' is now on another file system\nbinit: 1 entry "
                        "put back, 1 stay in the Trash\n");
    EXPECT_EQ(onMount, Paths());
    EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"x", T + "/m/x"}}));
    EXPECT_EQ(TreeOf(T), (Paths{"a", "m/"}));
}

// Of two emptyings of T, the undo takes back the latest alone; an entry
// trashed later from outside T, and one from T itself, stay untouched.
TEST_F(UndoTest, OnlyTheLatestEmptyingOfTheFolderComesBack) {
    const std::string T = temp / "T";
    MakeFolder(T);
    MakeFile(T + "/first", "1");
    ASSERT_EQ(Empty(T).ran, 1) << said;
    // The first emptying happened earlier.
    const std::string info = trash + "/info/first.trashinfo";
    MakeFile(info, TrashInfoText(T + "/first", "2020-01-01T00:00:00"));
    MakeFile(T + "/second", "2");
    MakeFolder(T + "/third");
    ASSERT_EQ(Empty(T).ran, 1) << said;
    Trashed(trash, "other", temp / "Tother/x", "2099-01-01T00:00:00");
    Trashed(trash, "T", T, "2099-01-01T00:00:00", true);
    Trashed(trash, "beside", temp / "T2/x", "2099-01-01T00:00:00");
    const UndoResult undo = UndoLast(T);
    EXPECT_EQ(undo.ran, 1) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(undo.counts.files, 1u);
    EXPECT_EQ(undo.counts.folders, 1u);
    EXPECT_EQ(TreeOf(T), (Paths{"second", "third/"}));
    EXPECT_EQ(ReadTrash(trash).entries, (Entries{{"first", T + "/first"},
                                                 {"other", temp / "Tother/x"},
                                                 {"T", T},
                                                 {"beside", temp / "T2/x"}}));
    // Once more: now the first.
    EXPECT_EQ(UndoLast(T).ran, 1) << said;
    EXPECT_EQ(TreeOf(T), (Paths{"first", "second", "third/"}));
    EXPECT_EQ(UndoLast(T).counts.folders + UndoLast(T).counts.files, 0u);
}

// An entry trashed from inside a folder that another entry of the same
// moment brings back comes back into it, after it.
TEST_F(UndoTest, AnEntryFromInsideAnotherOfTheSameMomentComesBackIntoIt) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    MakeFolder(T);
    Trashed(trash, "inner", T + "/d/inner", date);
    Trashed(trash, "d", T + "/d", date, true);
    EXPECT_EQ(UndoLast(T).ran, 1) << said;
    EXPECT_EQ(TreeOf(T), (Paths{"d/", "d/inner"}));
}

// A Path= whose decoded bytes hold a NUL ("%00") names no place an
// emptying records: cut there, "..\0" would be "..", a way out of the
// folder. Such an entry stays in the trash; nothing outside the folder is
// touched.
TEST_F(UndoTest, APathWithANulByteLeadsNowhereOutside) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    MakeFolder(T + "/d");
    const std::string nul(1, '\0');
    Trashed(trash, "fine", T + "/fine", date);
    Trashed(trash, "up", T + "/.." + nul + "/escaped", date);
    Trashed(trash, "upup", T + "/d/.." + nul + "/.." + nul + "/escaped2", date);
    const UndoResult undo = UndoLast(T);
    EXPECT_EQ(undo.ran, 1) << said;
    EXPECT_EQ(undo.counts.back, 1u);
    EXPECT_EQ(TreeOf(T), (Paths{"d/", "fine"}));
    EXPECT_FALSE(std::filesystem::exists(temp / "escaped"));
    EXPECT_FALSE(std::filesystem::exists(temp / "escaped2"));
    EXPECT_EQ(
        ReadTrash(trash).entries,
        (Entries{{"up", T + "/.." + nul + "/escaped"},
                 {"upup", T + "/d/.." + nul + "/.." + nul + "/escaped2"}}));
}

// -n shows each entry and where it goes back, says what would stay, and
// moves nothing.
TEST_F(UndoTest, DryRunShowsThePlanAndMovesNothing) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    MakeFolder(T);
    Trashed(trash, "a", T + "/a", date);
    Trashed(trash, "b", T + "/b", date);
    MakeFile(T + "/b", "new");
    const UndoResult undo = UndoLast(T, 1);
    EXPECT_EQ(undo.ran, 0);
    EXPECT_EQ(undo.when, "2030-01-01 10:00");
    EXPECT_EQ(shown, "'" + trash + "/files/a' -> '" + T + "/a'\n'" + trash +
                         "/files/b' -> '" + T + "/b'\n");
    EXPECT_EQ(said,
              "binit: '" + T + "/b' stays in the Trash: its place is taken\n");
    EXPECT_EQ(TreeOf(T), Paths{"b"});
    EXPECT_EQ(ReadTrash(trash).entries.size(), 2u);
}

// The folders that cannot be undone: missing, not a folder, a trash.
TEST_F(UndoTest, FoldersThatCannotBeUndone) {
    MakeFile(temp / "file");
    MakeFolder(trash + "/files");
    const struct {
        std::string folder, reason;
    } cases[] = {
        {temp / "missing", "No such file or directory"},
        {temp / "file", "it is not a folder"},
        {trash, "it is a trash folder"},
        {trash + "/files", "it is inside a trash folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UndoLast(c.folder).planned, 0) << c.folder;
        EXPECT_EQ(said, "binit: cannot undo the emptying of '" + c.folder +
                            "': " + c.reason + "\n");
    }
}

// Renames seen by the hook below since set to 0.
int renamesSeen = 0;
void StopAtSecondRename(SysCall call) {
    if (call == SysRenameat2 && ++renamesSeen == 2) RequestStop(SIGINT);
}

// A stop (SIGINT) ends the undo after the entry in hand: what went back
// is made durable and loses its info file, the rest stays in the trash
// with its own, and the last lines say so.
TEST_F(UndoTest, AStopEndsTheUndoAfterTheEntryInHand) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    MakeFolder(T);
    for (const char* name : {"a", "b", "c", "d"}) {
        Trashed(trash, name, T + "/" + name, date);
    }
    renamesSeen = 0;
    SysCallHook = StopAtSecondRename;
    const UndoResult undo = UndoLast(T);
    SysResetFaults();
    EXPECT_EQ(undo.ran, 0);
    EXPECT_EQ(undo.counts.stoppedBy, SIGINT);
    EXPECT_EQ(said,
              "binit: stopped by SIGINT\nbinit: 2 entries put back, 2 still "
              "in the Trash\n");
    EXPECT_EQ(TreeOf(T), (Paths{"a", "b"}));
    EXPECT_EQ(ReadTrash(trash).entries,
              (Entries{{"c", T + "/c"}, {"d", T + "/d"}}));
    EXPECT_TRUE(ReadTrash(trash).withoutEntry.empty());
}

// A sync that fails: of the folder put back into, or of files/, and the
// entries are back but keep their info files, which refer to nothing; of
// info/ at the end, and the info files are gone but the undo fails.
TEST_F(UndoTest, AFailedSyncKeepsTheInfoFilesOrFailsTheUndo) {
    const std::string T = temp / "T";
    const std::string date = "2030-01-01T10:00:00";
    const struct {
        int countdown;
        bool infoStays;
        std::string said;
    } cases[] = {
        {0, true,
         "binit: cannot make the entries put back into '" + T +
             "' durable: Input/output error: their info files stay in the "
             "Trash\n"},
        {1, true,
         "binit: cannot make '" + trash +
             "/files' durable: Input/output error: the info files of the "
             "entries put back from it stay\n"},
        {2, false,
         "binit: cannot make '" + trash +
             "/info' durable: Input/output error\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(T);
        std::filesystem::remove_all(trash);
        MakeFolder(T);
        Trashed(trash, "a", T + "/a", date);
        Trashed(trash, "b", T + "/b", date);
        SysInjectFault(SysFsync, c.countdown, 0, EIO);
        const UndoResult undo = UndoLast(T);
        SysResetFaults();
        EXPECT_EQ(undo.ran, 0) << c.countdown;
        EXPECT_EQ(said, c.said) << c.countdown;
        EXPECT_EQ(TreeOf(T), (Paths{"a", "b"})) << c.countdown;
        EXPECT_EQ(TreeOf(trash + "/info"),
                  c.infoStays ? Paths({"a.trashinfo", "b.trashinfo"}) : Paths())
            << c.countdown;
        EXPECT_EQ(TreeOf(trash + "/files"), Paths()) << c.countdown;
    }
}

}  // namespace
