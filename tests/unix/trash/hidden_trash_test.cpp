// Which mounts' trashes GLib's file managers do not show, read from real
// mountinfo lines, and which are cleared with their mount.
#include "unix/trash/hidden_trash.h"

#include <gtest/gtest.h>

namespace {

TEST(MountLineTest, FieldsAreReadAroundTheOptionalTags) {
    Mount facts;
    ASSERT_TRUE(ParseMountLine(
        "36 35 98:0 /mnt\\0401 /mnt/my\\040disk rw,noatime master:1 shared:7 "
        "- ext3 /dev/root rw,errors=continue",
        &facts));
    EXPECT_EQ(facts.id, 36u);
    EXPECT_EQ(facts.device, "98:0");
    EXPECT_EQ(facts.root, "/mnt 1");
    EXPECT_EQ(facts.path, "/mnt/my disk");
    EXPECT_EQ(facts.type, "ext3");
    EXPECT_EQ(facts.source, "/dev/root");
    EXPECT_EQ(facts.options, "rw,noatime,rw,errors=continue");
    ASSERT_TRUE(ParseMountLine("7 1 0:5 / /tmp rw - tmpfs tmpfs rw", &facts));
    EXPECT_EQ(facts.path, "/tmp");
    EXPECT_EQ(facts.type, "tmpfs");
    for (const char* broken :
         {"", "36 35 98:0 / /mnt rw", "36 35 98:0 / /mnt rw - ext4",
          "36 35 98:0 / relative rw - ext4 /dev/sda1 rw"}) {
        EXPECT_FALSE(ParseMountLine(broken, &facts)) << broken;
    }
}

TEST(HiddenTrashTest, GlibRulesForMounts) {
    const struct {
        const char* line;
        int hidden, cleared;
    } cases[] = {
        // A disk of its own under /media: shown.
        {"50 30 8:17 / /media/u/USB rw - vfat /dev/sdb1 rw", 0, 0},
        {"51 30 8:2 / /data rw - ext4 /dev/sda2 rw", 0, 0},
        {"52 30 0:50 / /home/u/remote rw - fuse.sshfs u@host: rw", 0, 0},
        // By type: tmpfs anywhere, overlay, cgroup2.
        {"60 30 0:40 / /home/u/scratch rw - tmpfs tmpfs rw", 1, 1},
        {"61 30 0:41 / /srv/x rw - overlay overlay rw", 1, 0},
        {"62 30 0:42 / /x rw - cgroup2 cgroup2 rw", 1, 0},
        // ramfs is not hidden by GLib, but lives in memory.
        {"63 30 0:43 / /scratch rw - ramfs ramfs rw", 0, 1},
        // By source.
        {"64 30 0:44 / /data2 rw - ext4 none rw", 1, 0},
        {"65 30 7:0 / /data3 rw - ext4 /dev/loop rw", 1, 0},
        // By mount point: the FHS folders, /run, /var, and below /dev,
        // /proc, /sys; not below the others.
        {"70 1 8:1 / / rw - ext4 /dev/sda1 rw", 1, 0},
        {"71 30 8:3 / /home rw - ext4 /dev/sda3 rw", 1, 0},
        {"72 30 8:4 / /var rw - ext4 /dev/sda4 rw", 1, 0},
        {"73 30 8:5 / /run rw - ext4 /dev/sda5 rw", 1, 0},
        {"74 30 8:6 / /mnt rw - ext4 /dev/sda6 rw", 1, 0},
        {"75 30 8:7 / /mnt/disk rw - ext4 /dev/sda7 rw", 0, 0},
        {"76 30 8:8 / /dev/x rw - ext4 /dev/sda8 rw", 1, 0},
        {"77 30 8:9 / /home/u/.gvfs rw - ext4 /dev/sda9 rw", 1, 0},
        {"78 30 8:9 / /home/u/.gvfs2 rw - ext4 /dev/sda9 rw", 0, 0},
        // A bind mount of a folder, or a subvolume: its root is not "/".
        {"80 30 8:1 /srv/data /data rw - ext4 /dev/sda1 rw", 1, 0},
        {"81 30 0:33 /@home /data rw - btrfs /dev/sda1 rw", 1, 0},
        // The options gvfs reads first.
        {"90 30 0:40 / /tmp rw - tmpfs tmpfs rw,x-gvfs-trash", 0, 1},
        {"91 30 8:2 / /data rw - ext4 /dev/sda2 rw,x-gvfs-notrash", 1, 0},
    };
    for (const auto& c : cases) {
        Mount facts;
        ASSERT_TRUE(ParseMountLine(c.line, &facts)) << c.line;
        EXPECT_EQ(IsHiddenFromFileManagers(facts), c.hidden) << c.line;
        EXPECT_EQ(IsClearedWithMount(facts), c.cleared) << c.line;
    }
}

TEST(HiddenTrashTest, OnlyVolumeTrashesAreCounted) {
    VolumeTrashesUsed used;
    TrashDir home;
    home.path = "/home/u/.local/share/Trash";
    TrashDir volume;
    volume.path = "/tmp/.Trash-1000";
    volume.topdir = "/tmp";
    CountWent(&used, 1, home, 5);
    CountWent(&used, 7, volume, 2);
    CountWent(&used, 7, volume, 3);
    ASSERT_EQ(used.byMount.size(), 1u);
    EXPECT_EQ(used.byMount[7].trash, "/tmp/.Trash-1000");
    EXPECT_EQ(used.byMount[7].went, 5u);
}

}  // namespace
