// What the mount table keeps below a target: overlay layers read from
// their options, escapes and all, and loop devices' backing files.
#include "unix/trash/stays_below.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unix/trash/mounts.h"

namespace {

// The mounts of `lines`, each a line of mountinfo.
std::vector<Mount> MountsOf(const std::vector<std::string>& lines) {
    std::vector<Mount> mounts;
    for (const std::string& line : lines) {
        Mount mount;
        EXPECT_TRUE(ParseMountLine(line, &mount)) << line;
        mounts.push_back(mount);
    }
    return mounts;
}

// What StaysBelow says of `rel`: "at: REASON", "below: REASON" or "".
std::string Said(const StaysBelow& stays, const std::string& rel) {
    std::string at, below;
    if (!stays.Of(rel, &at, &below)) return "";
    return at.empty() ? "below: " + below : "at: " + at;
}

const char kRoot[] = "8 1 8:1 / / rw - ext4 /dev/sda1 rw";

TEST(StaysBelowTest, OverlayLayersAndLoopFilesInsideTheTarget) {
    // The layers as the kernel shows them: octal escapes for the option
    // separators, and "\:" and "\," as the user escaped them in lowerdir.
    const std::vector<Mount> mounts = MountsOf(
        {kRoot,
         "75 8 0:44 / /elsewhere/m rw - overlay ov rw,lowerdir=/D/low\\134\\054"
         "er\\134:1\\040x:/D/deep/l2:/outside/l3,upperdir=/D/u,workdir=/D/w,"
         "uuid=on",
         "76 8 0:45 / /D/inner rw - overlay ov rw,lowerdir=/D/deep/l2,"
         "upperdir=/other/u,workdir=/other/w"});
    StaysBelow stays;
    stays.Place(mounts, "/D", 0, 0, {"/D/images/disk.img", "/elsewhere/x"});
    const struct {
        const char* rel;
        std::string said;
    } cases[] = {
        {"low,er:1 x",
         "at: it is a lower layer of the overlay mounted at '/elsewhere/m'"},
        {"deep", "below: it holds a layer of an overlay mount"},
        {"deep/l2",
         "at: it is a lower layer of the overlay mounted at '/elsewhere/m'"},
        {"u",
         "at: it is the upper layer of the overlay mounted at '/elsewhere/m'"},
        {"w",
         "at: it is the work folder of the overlay mounted at '/elsewhere/m'"},
        {"inner", "at: it is a mount point"},
        {"images", "below: it holds the backing file of a loop device"},
        {"images/disk.img", "at: it is the backing file of a loop device"},
        // What lies outside the target, and the other entries, go.
        {"low", ""},
        {"low,er", ""},
        {"l3", ""},
        {"x", ""},
        {"plain", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Said(stays, c.rel), c.said) << c.rel;
    }
    EXPECT_EQ(stays.TargetStays(), "");
}

TEST(StaysBelowTest, ATargetThatIsALayerOrInsideOneStays) {
    const std::vector<Mount> mounts =
        MountsOf({kRoot,
                  "75 8 0:44 / /m rw - overlay ov rw,lowerdir=/L,upperdir=/U,"
                  "workdir=/W"});
    const struct {
        const char* target;
        const char* stays;
    } cases[] = {
        {"/U", "it is the upper layer of the overlay mounted at '/m'"},
        {"/U/sub", "it is the upper layer of the overlay mounted at '/m'"},
        {"/L", "it is a lower layer of the overlay mounted at '/m'"},
        {"/W/work", "it is the work folder of the overlay mounted at '/m'"},
        {"/Up", ""},
        {"/", ""},
    };
    for (const auto& c : cases) {
        StaysBelow stays;
        stays.Place(mounts, c.target, 0, 0, {});
        EXPECT_EQ(stays.TargetStays(), c.stays) << c.target;
    }
}

}  // namespace
