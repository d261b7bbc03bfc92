// GetFullPathNameA over getcwd. Path text, and a look at each folder a ".."
// would climb out of: links are never resolved.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/path_text.h"
#include "platform/posix/posix_layer.h"

namespace {

// 1 when `path` is a folder itself, not a link to one.
int IsRealFolder(const std::string& path) {
    struct stat about;
    return lstat(path.c_str(), &about) == 0 && S_ISDIR(about.st_mode);
}

// Drops the components that name nothing ("a//./b/" is "a/b"), and takes
// "b/.." away where b is a real folder: its parent is then exactly the
// folder before it, links on the way or not. Past a link to a folder, ".."
// leads to the parent of the link's target, so it stays; links are never
// resolved here.
std::string Tidy(const std::string& path) {
    std::string tidy;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (tidy.empty()) continue;  // the root is its own parent
            const size_t last = tidy.rfind('/');
            if (tidy.compare(last, std::string::npos, "/..") != 0 &&
                IsRealFolder(tidy)) {
                tidy.erase(last);
                continue;
            }
        }
        tidy += '/';
        tidy += component;
    }
    return tidy.empty() ? "/" : tidy;
}

DWORD FullPath(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
               LPSTR* lpFilePart) {
    if (!lpFileName || lpFileName[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string joined = lpFileName;
    if (lpFileName[0] != '/' && !JoinCurrentFolder(lpFileName, &joined)) {
        SetLastError(errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE
                                     : Win32ErrorFromErrno(errno));
        return 0;
    }
    const std::string full = Tidy(joined);

    if (full.size() + 1 > nBufferLength) return full.size() + 1;
    memcpy(lpBuffer, full.c_str(), full.size() + 1);
    if (lpFilePart) {
        const size_t slash = full.rfind('/');
        *lpFilePart = slash + 1 < full.size() ? lpBuffer + slash + 1 : nullptr;
    }
    return full.size();
}

}  // namespace

// No exception leaves a Win32 function: memory running out fails the call.
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength,
                              LPSTR lpBuffer, LPSTR* lpFilePart) {
    try {
        return FullPath(lpFileName, nBufferLength, lpBuffer, lpFilePart);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
