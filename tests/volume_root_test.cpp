// Roots of volumes and their Recycle Bin folders, in Windows' spellings and
// in this platform's.
#include "driver/volume_root.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/fake/fake_win32.h"

namespace {

int StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Windows' answers for a machine with drives C: and D:, a volume mounted on
// D:\mnt\vol and the share \\srv\share; a path holding "fail" has none.
BOOL WINAPI WindowsVolumePath(LPCSTR path, LPSTR root, DWORD size) {
    std::string lower(path);
    for (char& c : lower) c = static_cast<char>(tolower(c));
    if (lower.find("fail") != std::string::npos) return FALSE;
    std::string found = std::string(path, 2) + "\\";
    if (StartsWith(lower, "d:\\mnt\\vol\\") || lower == "d:\\mnt\\vol") {
        found = "D:\\mnt\\vol\\";
    } else if (StartsWith(lower, "\\\\srv\\share")) {
        found = "\\\\srv\\share\\";
    }
    if (found.size() + 1 > size) return FALSE;
    memcpy(root, found.c_str(), found.size() + 1);
    return TRUE;
}

const RootRules kWindows = {"\\/", 1, 1, WindowsVolumePath};

TEST(FolderToWalkTest, WindowsRootsDoNothing) {
    FakeReset();
    const char* const roots[] = {
        "C:\\", "C:\\\\", "C:/", "C:", "\\\\srv\\share", "\\\\srv\\share\\",
        "//srv/share", "//srv/share/", "\\/srv/share", "\\\\srv", "\\\\srv\\",
        "\\\\", "\\\\?\\UNC\\srv\\share", "\\\\?\\UNC\\srv\\share\\",
        "\\\\.\\UNC\\srv\\share", "\\\\?\\unc\\srv\\share",
        "\\\\?\\UNC\\srv\\share\\sub\\..", "\\\\?\\UNC\\srv\\share\\.",
        "\\\\?\\UNC\\srv", "\\\\?\\UNC\\srv\\", "\\\\?\\C:\\",
        "\\\\?\\C:", "\\\\.\\C:\\", "\\\\?\\Y:\\x\\..",
        // A volume mounted on a folder.
        "D:\\mnt\\vol", "D:\\mnt\\vol\\", "d:\\MNT\\Vol",
        // Other device paths: a volume by its GUID, a device.
        "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\",
        "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\x",
        "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2\\x",
        "\\\\.\\PhysicalDrive0",
        // What the \\?\ form does not resolve.
        "\\\\?\\C:\\a/b", "\\\\?\\C:\\x\\.\\y",
        // In a Recycle Bin folder.
        "C:\\$Recycle.Bin", "C:\\$RECYCLE.BIN\\S-1-5-21-1", "C:\\RECYCLER\\x",
        "C:\\Recycled", "D:\\mnt\\vol\\$Recycle.Bin\\x",
        "\\\\srv\\share\\$Recycle.Bin", "\\\\?\\C:\\$Recycle.Bin\\x",
        // The volume's root cannot be had.
        "C:\\fail\\x", "\\\\srv\\fail", "\\\\srv\\fail\\$Recycle.Bin", ""};
    for (const char* root : roots) {
        std::string walked = "unchanged";
        EXPECT_EQ(FolderToWalk(root, kWindows, &walked), 0) << root;
        EXPECT_EQ(walked, "") << root;
    }
}

TEST(FolderToWalkTest, WindowsFoldersAreWalkedInPlainSpelling) {
    FakeReset();
    const struct {
        const char* full;
        const char* walked;
    } cases[] = {
        {"C:\\x", "C:\\x"},
        {"C:\\x\\$Recycle.Bin", "C:\\x\\$Recycle.Bin"},
        {"C:\\$Recycle.Bin.old", "C:\\$Recycle.Bin.old"},
        {"D:\\mnt", "D:\\mnt"},
        {"D:\\mnt\\vol\\x", "D:\\mnt\\vol\\x"},
        {"D:\\mnt\\volume", "D:\\mnt\\volume"},
        {"\\\\srv\\share\\sub", "\\\\srv\\share\\sub"},
        {"\\\\?\\C:\\x", "C:\\x"},
        {"\\\\?\\UNC\\srv\\share\\sub", "\\\\srv\\share\\sub"},
        {"\\\\.\\UNC\\srv\\share\\sub", "\\\\srv\\share\\sub"},
        // Wine names no volume for a share's path; its text has the root.
        {"\\\\srv\\fail\\sub", "\\\\srv\\fail\\sub"},
    };
    for (const auto& c : cases) {
        std::string walked;
        EXPECT_EQ(FolderToWalk(c.full, kWindows, &walked), 1) << c.full;
        EXPECT_EQ(walked, c.walked) << c.full;
    }
}

// On this platform only the file system's root is a root; Windows' names
// are ordinary folders.
TEST(FolderToWalkTest, PlatformRules) {
    FakeReset();
    const RootRules rules = PlatformRootRules();
    for (const char* root : {"/", "//", "///"}) {
        std::string walked;
        EXPECT_EQ(FolderToWalk(root, rules, &walked), 0) << root;
    }
    for (const char* folder : {"/w/T", "//srv/share", "/$Recycle.Bin",
                               "/RECYCLER/x", "/C:", "/\\\\?\\C:"}) {
        std::string walked;
        EXPECT_EQ(FolderToWalk(folder, rules, &walked), 1) << folder;
        EXPECT_EQ(walked, folder);
    }
}

// The fake names volume roots as Windows does, with a separator after.
TEST(FakeVolumePathTest, NamesTheLongestRootOfThePath) {
    FakeReset();
    FakeAddFolder("/w/T/S");
    FakeSetVolumeRoot("/w/T");
    const struct {
        const char* path;
        const char* root;
    } cases[] = {{"/w/T", "/w/T/"}, {"/w/T/S", "/w/T/"}, {"/w/T/S/..", "/w/T/"},
                 {"/w/T/..", "/"},  {"/w/Tx", "/"},      {"/", "/"}};
    for (const auto& c : cases) {
        char root[64] = "";
        EXPECT_TRUE(GetVolumePathNameA(c.path, root, sizeof root)) << c.path;
        EXPECT_STREQ(root, c.root) << c.path;
    }
}

// The Windows rules with the fake's volumes: a volume mounted on a folder
// is a root, a folder in it is not.
TEST(FolderToWalkTest, FakeVolumeMountedOnAFolder) {
    FakeReset();
    FakeAddFolder("/w/T/S");
    FakeSetVolumeRoot("/w/T");
    const RootRules rules = {"/", 0, 1, GetVolumePathNameA};
    std::string walked;
    EXPECT_EQ(FolderToWalk("/w/T", rules, &walked), 0);
    EXPECT_EQ(FolderToWalk("/w/T/", rules, &walked), 0);
    EXPECT_EQ(FolderToWalk("/w/T/S", rules, &walked), 1);
    EXPECT_EQ(walked, "/w/T/S");
    EXPECT_EQ(FolderToWalk("/w", rules, &walked), 1);
    EXPECT_EQ(FolderToWalk("/w/T/$Recycle.Bin/x", rules, &walked), 0);
    EXPECT_EQ(FolderToWalk("/w/$Recycle.Bin", rules, &walked), 1);
    FakeInjectFault(FakeGetVolumePathName, 0, false);
    EXPECT_EQ(FolderToWalk("/w/T/S", rules, &walked), 0);
    EXPECT_EQ(walked, "");
}

// Where a link leads, under the Windows rules with the fake's volumes: a
// junction to a volume's root, to its Recycle Bin folder or to the root of
// all is refused, as is a root reached by another name; a link to an
// ordinary folder, and that folder, may be emptied. Each handle opened is
// closed.
TEST(LeadsToFolderToWalkTest, JudgesWhereLinksLead) {
    const RootRules rules = {"/", 0, 1, GetVolumePathNameA};
    const struct {
        const char* target;
        int walked;
        // The volume's root named by the folder that holds it, as Wine
        // names a share's root by the drive the share's folder is on.
        bool rootByAnotherName;
    } cases[] = {
        {"/w/F", 1, false},         {"/w/to-F", 1, false},
        {"/w/to-volume", 0, false}, {"/w/to-to-volume", 0, false},
        {"/w/to-bin", 0, false},    {"/w/to-bin-inside", 0, false},
        {"/w/to-root", 0, false},   {"/w/to-nothing", 0, false},
        {"/v/self", 0, true},       {"/v/F", 1, true},
    };
    for (const auto& c : cases) {
        FakeReset();
        FakeAddFolder("/w/F/S");
        FakeAddFolder("/v/F");
        FakeAddFolder("/v/$Recycle.Bin/S-1");
        FakeSetVolumeRoot("/v");
        FakeAddLink("/w/to-F", "/w/F");
        FakeAddLink("/w/to-volume", "/v");
        FakeAddLink("/w/to-to-volume", "/w/to-volume");
        FakeAddLink("/w/to-bin", "/v/$Recycle.Bin");
        FakeAddLink("/w/to-bin-inside", "/v/$Recycle.Bin/S-1");
        FakeAddLink("/w/to-root", "/");
        FakeAddLink("/w/to-nothing", "/w/gone");
        FakeAddLink("/v/self", "/v");
        FakeAddLink("/w/share", "/v");
        if (c.rootByAnotherName) {
            FakeSetFinalPath("/v", "/w/share");
            FakeSetFinalPath("/v/F", "/w/share/F");
        }
        EXPECT_EQ(LeadsToFolderToWalk(c.target, rules), c.walked) << c.target;
        const FakeHandles handles = FakeHandleCounts();
        EXPECT_EQ(handles.files, handles.filesClosed) << c.target;
        EXPECT_EQ(handles.badCloses + handles.badUses, 0) << c.target;
    }
}

}  // namespace
