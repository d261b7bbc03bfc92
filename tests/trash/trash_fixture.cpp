// The trash tests' home, walk and trash reader.
#include "tests/trash/trash_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/trash/trash_text.h"

namespace {

// 1 when `path` is where something is mounted, bind mounts included.
bool IsMountRoot(const std::string& path) {
    struct statx about;
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE,
                 &about) == 0 &&
           (about.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

void Walk(const std::string& folder, std::vector<std::string>* items,
          ListingSeen* seen) {
    DIR* stream = opendir(folder.c_str());
    ASSERT_NE(stream, nullptr) << folder;
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat about;
        ASSERT_EQ(lstat(path.c_str(), &about), 0) << path;
        if (S_ISDIR(about.st_mode) && !IsMountRoot(path)) {
            if (seen) seen->folders[path] = {about.st_dev, about.st_ino};
            Walk(path, items, seen);
        } else if (S_ISDIR(about.st_mode) && seen) {
            seen->mountRoots.insert(path);
        }
        items->push_back(path);
    }
}

std::string Capture(int fd, const std::string& file, int* saved) {
    if (*saved < 0) {
        *saved = dup(fd);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, fd);
        close(out);
        return "";
    }
    dup2(*saved, fd);
    close(*saved);
    *saved = -1;
    return ReadFile(file);
}

}  // namespace

std::vector<std::string> PostOrder(const std::string& root, ListingSeen* seen) {
    std::vector<std::string> items;
    struct stat about;
    EXPECT_EQ(stat(root.c_str(), &about), 0) << root;
    if (seen) {
        seen->root = root;
        seen->folders[root] = {about.st_dev, about.st_ino};
    }
    Walk(root, &items, seen);
    return items;
}

std::string PathList(const std::vector<std::string>& items) {
    std::string from;
    for (const std::string& item : items) from += item + '\0';
    return from + '\0';
}

TrashContents ReadTrash(const std::string& trash) {
    TrashContents contents;
    std::vector<std::string> infos, files;
    for (const auto& pair :
         {std::make_pair("/info", &infos), std::make_pair("/files", &files)}) {
        DIR* stream = opendir((trash + pair.first).c_str());
        if (!stream) continue;
        while (const struct dirent* entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") pair.second->push_back(name);
        }
        closedir(stream);
    }
    for (const std::string& info : infos) {
        const std::string name = info.substr(0, info.size() - 10);
        const std::string text = ReadFile(trash + "/info/" + info);
        const size_t start = text.find("\nPath=");
        const size_t end = text.find('\n', start + 1);
        std::string path;
        if (start == std::string::npos ||
            !DecodeTrashPath(text.substr(start + 6, end - start - 6), &path) ||
            std::find(files.begin(), files.end(), name) == files.end()) {
            contents.withoutEntry.push_back(info);
        } else {
            contents.entries[name] = path;
        }
    }
    for (const std::string& name : files) {
        if (!contents.entries.count(name)) contents.withoutInfo.push_back(name);
    }
    return contents;
}

void TrashFixture::SetUp() {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
        const char* value = getenv(name);
        saved_.push_back({name, value ? value : ""});
    }
    home = temp / "home";
    MakeFolder(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    trash = home + "/.local/share/Trash";
}

void TrashFixture::TearDown() {
    for (const auto& variable : saved_) {
        if (variable.second.empty()) {
            unsetenv(variable.first.c_str());
        } else {
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        }
    }
}

TrashResult TrashFixture::Run(const std::vector<std::string>& items,
                              const std::string& root, const ListingSeen* seen,
                              int dryRun) {
    const std::string from = PathList(items);
    TrashJob job;
    job.from = from.c_str();
    job.root = root;
    job.seen = seen;
    job.dryRun = dryRun;
    TrashResult result;
    int savedError = -1, savedOut = -1;
    Capture(2, temp / "stderr", &savedError);
    Capture(1, temp / "stdout", &savedOut);
    RunTrashJob(job, &result);
    said = Capture(2, temp / "stderr", &savedError);
    shown = Capture(1, temp / "stdout", &savedOut);
    return result;
}

TrashResult TrashFixture::Empty(const std::string& root, ListingSeen* seen) {
    return Run(PostOrder(root, seen), root, seen);
}
