// The mounts of this process, from /proc/self/mountinfo, whether they
// changed since they were read, and which mount a folder lies on. Reading
// only.
#include "unix/trash/mounts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"

namespace {

const char kMountTable[] = "/proc/self/mountinfo";

// The whole of the file open as `fd`, from its start. Returns 0 when it
// cannot be read.
int ReadWhole(int fd, std::string* text) {
    if (lseek(fd, 0, SEEK_SET) != 0) return 0;
    char buffer[65536];
    text->clear();
    for (;;) {
        const ssize_t got = SysReadCall(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 0;
        if (got == 0) break;
        text->append(buffer, static_cast<size_t>(got));
    }
    return 1;
}

}  // namespace

std::string DecodeMountPath(const std::string& field) {
    std::string path;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            path += static_cast<char>((field[i + 1] - '0') * 64 +
                                      (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

int OpenMountTable() {
    return SysOpenatCall(AT_FDCWD, kMountTable, O_RDONLY | O_CLOEXEC);
}

int MountTableChanged(int fd) {
    if (fd < 0) return 0;
    struct pollfd watch = {fd, POLLPRI, 0};
    // The kernel marks the table POLLPRI | POLLERR once for each change
    // after it was opened or last polled.
    return SysPollCall(&watch, 1, 0) == 1 &&
           (watch.revents & (POLLPRI | POLLERR));
}

int ParseMountLine(const std::string& line, Mount* mount) {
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
    mount->id = strtoull(fields[0].c_str(), nullptr, 10);
    mount->device = fields[2];
    mount->root = DecodeMountPath(fields[3]);
    mount->path = DecodeMountPath(fields[4]);
    mount->type = DecodeMountPath(dash[1]);
    mount->source = DecodeMountPath(dash[2]);
    mount->options = fields[5] + "," + dash[3];
    return 1;
}

int ReadMountsFrom(int fd, std::vector<Mount>* read) {
    std::vector<Mount> mounts;
    std::string text;
    if (fd < 0 || !ReadWhole(fd, &text)) return 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        Mount mount;
        if (ParseMountLine(text.substr(start, end - start), &mount)) {
            mounts.push_back(std::move(mount));
        }
        start = end + 1;
    }
    read->swap(mounts);
    return 1;
}

std::vector<std::string> LoopBackingFiles() {
    std::vector<std::string> files;
    DIR* block = opendir("/sys/block");
    if (!block) return files;
    for (struct dirent* entry = readdir(block); entry; entry = readdir(block)) {
        if (strncmp(entry->d_name, "loop", 4) != 0) continue;
        const std::string name =
            std::string("/sys/block/") + entry->d_name + "/loop/backing_file";
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // a loop device with nothing set up
        std::string text;
        const int read = ReadWhole(fd, &text);
        close(fd);
        if (!read) continue;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // A file removed since keeps its device, not its path.
        const std::string gone = " (deleted)";
        if (text.size() > gone.size() &&
            text.compare(text.size() - gone.size(), gone.size(), gone) == 0) {
            continue;
        }
        if (!text.empty()) files.push_back(text);
    }
    closedir(block);
    return files;
}

int MountHolding(const std::vector<Mount>& mounts, const std::string& path,
                 uint64_t* id) {
    size_t longest = 0;
    int found = 0;
    // A later mount on the same point hides the earlier one.
    for (const Mount& mount : mounts) {
        if (!IsWithinFolder(path, mount.path)) continue;
        if (!found || mount.path.size() >= longest) {
            longest = mount.path.size();
            *id = mount.id;
            found = 1;
        }
    }
    return found;
}

int MountIdOf(int fd, const std::string& resolved,
              const std::vector<Mount>& mounts, uint64_t* id) {
    struct statx about;
    if (SysStatxCall(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &about) == 0 &&
        (about.stx_mask & STATX_MNT_ID)) {
        *id = about.stx_mnt_id;
        return 1;
    }
    return MountHolding(mounts, resolved, id);
}
