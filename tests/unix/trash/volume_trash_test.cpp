// The trash folder of a volume other than the home trash's, on a tmpfs of
// the test's own: the user's own folder in the shared $topdir/.Trash is
// used only when it is a real folder of the user's, and a trash folder
// swapped for a link after it was looked at is never opened through it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unix/temp_folder.h"
#include "tests/unix/trash/trash_fixture.h"
#include "unix/trash/sys_calls.h"

namespace {

typedef std::map<std::string, std::string> Entries;

// Swaps `folder` for a link to `target` at the first open after the
// first folder the request makes (or finds made): the trash folder's
// check is done by then, its opening not yet.
struct LinkSwap {
    std::string folder, target;
    bool madeSeen = false, done = false;
} linkSwap;

void SwapAfterTheCheck(SysCall call) {
    if (call == SysMkdirat) linkSwap.madeSeen = true;
    if (linkSwap.done || !linkSwap.madeSeen || call != SysOpenat) return;
    linkSwap.done =
        rename(linkSwap.folder.c_str(), (linkSwap.folder + ".old").c_str()) ==
            0 &&
        symlink(linkSwap.target.c_str(), linkSwap.folder.c_str()) == 0;
}

class VolumeTrashTest : public TrashFixture {
  protected:
    void SetUp() override {
        TrashFixture::SetUp();
        V = temp / "V";
        MakeFolder(V);
        mounted_ = MountTmpfs(V);
        if (!mounted_) return;
        // A folder of the user's on the volume, where a link may lead.
        MakeFolder(V + "/decoy");
        MakeFolder(V + "/decoy/files");
        MakeFolder(V + "/decoy/info");
        MakeFolder(V + "/T");
        MakeFile(V + "/T/a", "a");
    }
    void TearDown() override {
        SysResetFaults();
        if (mounted_) Unmount(V);
        TrashFixture::TearDown();
    }

    // What the volume's trashes and the decoy hold, by where they are.
    std::map<std::string, Entries> Trashes() {
        std::map<std::string, Entries> held;
        for (const std::string& folder :
             {V + "/.Trash/" + uid, V + "/.Trash-" + uid, V + "/decoy"}) {
            const Entries entries = ReadTrash(folder).entries;
            if (!entries.empty()) held[folder] = entries;
        }
        return held;
    }

    // The notice of one entry gone to the trash `used` of the volume, which
    // file managers do not show.
    std::string Hidden(const std::string& used) {
        return "binit: 1 entry went to the trash '" + used +
               "' of the tmpfs mount '" + V +
               "': file managers and 'gio trash --list' do not show it "
               "(trash-list and trash-restore do), and it is cleared with the "
               "mount, when '" +
               V + "' is unmounted or the machine restarts\n";
    }

    std::string V;
    const std::string uid = std::to_string(getuid());
    bool mounted_ = false;
};

// In a shared .Trash with its sticky bit, the folder named by the user's
// uid is the user's trash only when it is a real folder the user owns: one
// of another user's, or a link (to a folder of the user's own), is never
// used, and the user's .Trash-UID takes the entry.
TEST_F(VolumeTrashTest, AnotherUsersFolderInTheSharedTrashIsNeverUsed) {
    if (!mounted_) GTEST_SKIP() << "mounting is not allowed here";
    MakeFolder(V + "/.Trash");
    ASSERT_EQ(chmod((V + "/.Trash").c_str(), 01777), 0);
    const std::string own = V + "/.Trash/" + uid;
    for (const bool link : {false, true}) {
        const std::string label = link ? "a link" : "another user's";
        std::filesystem::remove_all(own);
        std::filesystem::remove_all(V + "/.Trash-" + uid);
        MakeFile(V + "/T/a", "a");
        if (link) {
            ASSERT_EQ(symlink("../decoy", own.c_str()), 0);
        } else {
            MakeFolder(own);
            MakeFolder(own + "/files");
            MakeFolder(own + "/info");
            if (chown(own.c_str(), getuid() + 1, getgid()) != 0) {
                GTEST_SKIP() << "a folder of another user is made only as root";
            }
        }
        const RunResult result = Empty(V + "/T");
        EXPECT_EQ(result.ran, 1) << label << ": " << said;
        EXPECT_EQ(said, Hidden(V + "/.Trash-" + uid)) << label;
        EXPECT_EQ(Trashes(), (std::map<std::string, Entries>{
                                 {V + "/.Trash-" + uid, {{"a", "T/a"}}}}))
            << label;
        EXPECT_EQ(ReadFile(V + "/.Trash-" + uid + "/files/a"), "a") << label;
    }
}

// A trash folder that was checked (a real folder, the user's) and is then
// swapped for a link, before it is opened, is not opened through the link:
// the user's .Trash-UID then refuses the entry, and the user's folder in a
// shared .Trash gives way to .Trash-UID.
TEST_F(VolumeTrashTest, ATrashSwappedForALinkAfterItsCheckIsNotUsed) {
    if (!mounted_) GTEST_SKIP() << "mounting is not allowed here";
    const std::string own = V + "/.Trash-" + uid;
    const std::string shared = V + "/.Trash/" + uid;
    const struct {
        const char* name;
        std::string swapped;
        bool sharedTrash;
    } cases[] = {{".Trash-UID", own, false}, {".Trash/UID", shared, true}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(V + "/.Trash");
        std::filesystem::remove_all(own);
        std::filesystem::remove_all(c.swapped + ".old");
        MakeFile(V + "/T/a", "a");
        if (c.sharedTrash) {
            MakeFolder(V + "/.Trash");
            ASSERT_EQ(chmod((V + "/.Trash").c_str(), 01777), 0);
        }
        MakeFolder(c.swapped);
        MakeFolder(c.swapped + "/files");
        MakeFolder(c.swapped + "/info");
        linkSwap = LinkSwap();
        linkSwap.folder = c.swapped;
        linkSwap.target = V + "/decoy";
        SysCallHook = SwapAfterTheCheck;
        const RunResult result = Empty(V + "/T");
        SysResetFaults();
        ASSERT_TRUE(linkSwap.done) << c.name;
        if (c.sharedTrash) {
            EXPECT_EQ(result.ran, 1) << c.name << ": " << said;
            EXPECT_EQ(said, Hidden(own)) << c.name;
            EXPECT_EQ(Trashes(),
                      (std::map<std::string, Entries>{{own, {{"a", "T/a"}}}}))
                << c.name;
        } else {
            EXPECT_EQ(result.ran, 0) << c.name;
            EXPECT_EQ(said, "binit: cannot move '" + V +
                                "/T/a' to the Trash: the trash folder '" + own +
                                "' is a link or not a folder\n" + Summary(0, 1))
                << c.name;
            EXPECT_EQ(Trashes(), (std::map<std::string, Entries>{})) << c.name;
            EXPECT_EQ(ReadFile(V + "/T/a"), "a") << c.name;
        }
        EXPECT_EQ(TreeOf(V + "/decoy"),
                  (std::vector<std::string>{"files/", "info/"}))
            << c.name;
        std::filesystem::remove_all(c.swapped);
    }
}

}  // namespace
