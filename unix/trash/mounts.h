// The mounts of this process, from /proc/self/mountinfo: read once and
// watched for changes while a request runs, and which one a folder lies on.
#ifndef BINIT_UNIX_TRASH_MOUNTS_H
#define BINIT_UNIX_TRASH_MOUNTS_H

#include <stdint.h>

#include <string>
#include <vector>

// One mount of /proc/self/mountinfo.
struct Mount {
    uint64_t id = 0;
    std::string device;   // "MAJOR:MINOR" of the file system
    std::string root;     // the folder of that file system mounted here
    std::string path;     // where it is mounted, as this process sees it
    std::string type;     // "tmpfs", "ext4", "fuse.sshfs"
    std::string source;   // "/dev/sda1", "tmpfs", "none"
    std::string options;  // the mount's own, then its file system's
};

// Reads one line of mountinfo into `mount`, escapes undone. Returns 0 when
// it is not one.
int ParseMountLine(const std::string& line, Mount* mount);

// /proc/self/mountinfo opened for reading and watching, or -1.
int OpenMountTable();

// Every mount, read from the table open as `fd` into `mounts`. Returns 0,
// `mounts` untouched, when it cannot be read.
int ReadMountsFrom(int fd, std::vector<Mount>* mounts);

// 1 when the table open as `fd` says a mount was made or gone since it
// was opened or last asked; one poll, no reading. 0 when it cannot tell.
int MountTableChanged(int fd);

// A mount point field of mountinfo with its octal escapes ("\040") undone.
std::string DecodeMountPath(const std::string& field);

// The backing file of every loop device set up on this machine, from
// /sys/block/loop*/loop/backing_file: the full path each was set up with.
// Empty when /sys cannot be read.
std::vector<std::string> LoopBackingFiles();

// The mount that `path` (links resolved) lies on: the longest mount point
// that holds it. Returns 0 when none does.
int MountHolding(const std::vector<Mount>& mounts, const std::string& path,
                 uint64_t* id);

// The mount ID of the folder open as `fd`, from statx, or from `resolved`
// (its path, links resolved) and `mounts` where statx does not give one.
// Returns 0 when neither can tell.
int MountIdOf(int fd, const std::string& resolved,
              const std::vector<Mount>& mounts, uint64_t* id);

#endif  // BINIT_UNIX_TRASH_MOUNTS_H
