// Fresh folders, files, links and mounts for tests on real folders.
#include "tests/unix/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/binit-test-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::operator/(const std::string& relative) const {
    return path_ + "/" + relative;
}

void MakeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    ASSERT_FALSE(error) << path << ": " << error.message();
}

void MakeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

void MakeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    struct stat about;
    return lstat(path.c_str(), &about) == 0;
}

namespace {

// `path` with every link and `.` or `..` resolved, or "" when it cannot be
// resolved.
std::string Resolved(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    std::string text = resolved;
    free(resolved);
    return text;
}

}  // namespace

bool LeadsInside(const std::string& folder, const std::string& target) {
    const std::string top = Resolved(folder);
    if (top.empty() || top == "/" || target.empty()) return false;
    std::string where = Resolved(target);
    if (where.empty()) {
        const size_t slash = target.find_last_of('/');
        if (slash == std::string::npos) return false;
        where = Resolved(slash == 0 ? "/" : target.substr(0, slash));
    }
    return where == top || where.compare(0, top.size() + 1, top + "/") == 0;
}

bool MountTmpfs(const std::string& folder) {
    return mount("binit-test", folder.c_str(), "tmpfs", 0, "size=16m") == 0;
}

bool CanMountTmpfs(const std::string& scratch) {
    MakeFolder(scratch);
    const bool can = MountTmpfs(scratch);
    if (can) Unmount(scratch);
    rmdir(scratch.c_str());
    return can;
}

bool BindMount(const std::string& from, const std::string& folder) {
    return mount(from.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

void Unmount(const std::string& folder) {
    umount2(folder.c_str(), MNT_DETACH);
}
