// Which volume trashes GLib's file managers do not show, by GLib's rules
// for mounts, and the notice that names them at the end of a request.
#include "unix/trash/hidden_trash.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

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

// The whole of /proc/self/mountinfo. Returns 0 when it cannot be read.
int ReadMountTable(std::string* text) {
    const int fd = OpenMountTable();
    if (fd < 0) return 0;
    char buffer[65536];
    text->clear();
    int read = 1;
    for (;;) {
        const ssize_t got = SysReadCall(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
    SysCloseCall(fd);
    return read;
}

}  // namespace

int ParseMountFacts(const std::string& line, MountFacts* facts) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAG...] - TYPE
    // SOURCE SUPER-OPTIONS", split by spaces the fields escape.
    std::vector<std::string> fields;
    size_t at = 0;
    while (at <= line.size()) {
        size_t space = line.find(' ', at);
        if (space == std::string::npos) space = line.size();
        fields.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    const auto dash = std::find(
        fields.begin() + std::min<size_t>(6, fields.size()), fields.end(), "-");
    if (fields.size() < 6 || fields.end() - dash < 4 || fields[4].empty() ||
        fields[4][0] != '/') {
        return 0;
    }
    facts->id = strtoull(fields[0].c_str(), nullptr, 10);
    facts->root = DecodeMountPath(fields[3]);
    facts->path = DecodeMountPath(fields[4]);
    facts->type = DecodeMountPath(dash[1]);
    facts->source = DecodeMountPath(dash[2]);
    facts->options = fields[5] + "," + dash[3];
    return 1;
}

int IsHiddenFromFileManagers(const MountFacts& facts) {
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

int IsClearedWithMount(const MountFacts& facts) {
    return facts.type == "tmpfs" || facts.type == "ramfs";
}

void CountWent(VolumeTrashesUsed* used, uint64_t mount, const TrashDir& trash,
               size_t went) {
    if (trash.topdir.empty()) return;
    VolumeTrashUse& use = used->byMount[mount];
    use.trash = trash.path;
    use.went += went;
}

void ReportHiddenTrashes(Progress* progress, const VolumeTrashesUsed& used) {
    std::string table;
    if (used.byMount.empty() || !ReadMountTable(&table)) return;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        MountFacts facts;
        const int parsed =
            ParseMountFacts(table.substr(start, end - start), &facts);
        start = end + 1;
        if (!parsed) continue;
        auto use = used.byMount.find(facts.id);
        if (use == used.byMount.end()) continue;
        const int hidden = IsHiddenFromFileManagers(facts);
        const int cleared = IsClearedWithMount(facts);
        if (hidden || cleared) {
            ReportTrashNotShown(progress, use->second.went, use->second.trash,
                                facts.path, facts.type, hidden, cleared);
        }
    }
}
