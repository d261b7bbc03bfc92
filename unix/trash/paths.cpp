// Path text of the POSIX layer. Byte work on strings, and getcwd for the
// one join with the current folder.
#include "unix/trash/paths.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int IsWithinFolder(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

int IsBelowFolder(const char* path, size_t length, const std::string& folder) {
    if (folder == "/") return length > 1 && path[0] == '/';
    return length > folder.size() + 1 &&
           memcmp(path, folder.data(), folder.size()) == 0 &&
           path[folder.size()] == '/';
}

int JoinCurrentFolder(const std::string& path, std::string* joined) {
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return 0;
    *joined = JoinPath(folder, path);
    return 1;
}

int AbsolutePath(const std::string& path, std::string* absolute) {
    if (!path.empty() && path[0] == '/') {
        *absolute = path;
        return 1;
    }
    return JoinCurrentFolder(path, absolute);
}

std::string CommonFolder(const char* from) {
    std::string common, item;
    int first = 1;
    for (; *from; from += strlen(from) + 1) {
        if (!AbsolutePath(from, &item)) continue;
        const std::string folder = ParentPath(item);
        if (first) {
            common = folder;
            first = 0;
        }
        while (!IsWithinFolder(folder, common)) common = ParentPath(common);
    }
    return first ? "/" : common;
}
