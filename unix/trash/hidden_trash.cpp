// Which volume trashes GLib's file managers do not show, by GLib's rules
// for mounts, and the notice that names them at the end of a request.
#include "unix/trash/hidden_trash.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// File system types GLib takes for parts of the OS (GLib 2.74 and later).
const char* const kSystemTypes[] = {
    "adfs",        "afs",       "auto",        "autofs",
    "autofs4",     "cgroup",    "cgroup2",     "configfs",
    "cxfs",        "debugfs",   "devfs",       "devpts",
    "devtmpfs",    "ecryptfs",  "fdescfs",     "fuse.gvfsd-fuse",
    "fuse.portal", "fusectl",   "gfs",         "gfs2",
    "gpfs",        "hugetlbfs", "kernfs",      "linprocfs",
    "linsysfs",    "lustre",    "lustre_lite", "mfs",
    "mqueue",      "ncpfs",     "nfsd",        "nullfs",
    "ocfs2",       "overlay",   "proc",        "procfs",
    "pstore",      "ptyfs",     "rootfs",      "rpc_pipefs",
    "securityfs",  "selinuxfs", "sysfs",       "tmpfs",
    "usbfs"};

// Mount sources GLib takes for parts of the OS.
const char* const kSystemSources[] = {"/dev/loop", "/dev/vn", "devpts",
                                      "nfsd",      "none",    "sunrpc"};

// Mount points GLib hides: the top folders of the FHS and a few more, with
// /var and /run, its local-state and run-state folders on Debian.
const char* const kSystemPaths[] = {"/",
                                    "/bin",
                                    "/boot",
                                    "/compat/linux/proc",
                                    "/compat/linux/sys",
                                    "/dev",
                                    "/etc",
                                    "/home",
                                    "/lib",
                                    "/lib64",
                                    "/libexec",
                                    "/live/cow",
                                    "/live/image",
                                    "/media",
                                    "/mnt",
                                    "/net",
                                    "/opt",
                                    "/proc",
                                    "/rescue",
                                    "/root",
                                    "/run",
                                    "/sbin",
                                    "/srv",
                                    "/sys",
                                    "/tmp",
                                    "/usr",
                                    "/usr/X11R6",
                                    "/usr/local",
                                    "/usr/obj",
                                    "/usr/ports",
                                    "/usr/src",
                                    "/usr/xobj",
                                    "/var",
                                    "/var/crash",
                                    "/var/local",
                                    "/var/log",
                                    "/var/log/audit",
                                    "/var/mail",
                                    "/var/run",
                                    "/var/tmp"};

template <size_t N>
int IsIn(const std::string& value, const char* const (&set)[N]) {
    return std::find_if(set, set + N, [&](const char* one) {
               return value == one;
           }) != set + N;
}

int StartsWith(const std::string& text, const char* start) {
    return text.compare(0, strlen(start), start) == 0;
}

int EndsWith(const std::string& text, const char* end) {
    const size_t size = strlen(end);
    return text.size() >= size &&
           text.compare(text.size() - size, size, end) == 0;
}

}  // namespace

int IsHiddenFromFileManagers(const Mount& facts) {
    // gvfs's trash reads the options first, as substrings.
    if (facts.options.find("x-gvfs-trash") != std::string::npos) return 0;
    if (facts.options.find("x-gvfs-notrash") != std::string::npos) return 1;
    if (IsIn(facts.type, kSystemTypes) || IsIn(facts.source, kSystemSources) ||
        IsIn(facts.path, kSystemPaths) || StartsWith(facts.path, "/dev/") ||
        StartsWith(facts.path, "/proc/") || StartsWith(facts.path, "/sys/") ||
        EndsWith(facts.path, "/.gvfs")) {
        return 1;
    }
    // A bind mount of a folder inside a file system, or a btrfs subvolume.
    return facts.root != "/";
}

int IsClearedWithMount(const Mount& facts) {
    return facts.type == "tmpfs" || facts.type == "ramfs";
}

void CountWent(VolumeTrashesUsed* used, uint64_t mount, const TrashDir& trash,
               size_t went) {
    if (trash.topdir.empty()) return;
    VolumeTrashUse& use = used->byMount[mount];
    use.trash = trash.path;
    use.went += went;
}

void ReportHiddenTrashes(Progress* progress, const VolumeTrashesUsed& used,
                         const std::vector<Mount>& mounts) {
    for (const Mount& mount : mounts) {
        auto use = used.byMount.find(mount.id);
        if (use == used.byMount.end()) continue;
        const int hidden = IsHiddenFromFileManagers(mount);
        const int cleared = IsClearedWithMount(mount);
        if (hidden || cleared) {
            ReportTrashNotShown(progress, use->second.went, use->second.trash,
                                mount.path, mount.type, hidden, cleared);
        }
    }
}
