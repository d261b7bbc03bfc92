// GetFullPathNameA over getcwd. Pure path text besides that one call:
// links are not resolved and nothing is looked up.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_layer.h"

namespace {

// Drops empty and "." components, which name nothing: "a//./b/" is "a/b".
// ".." stays, since only the file system knows where it leads through a
// link.
std::string WithoutNoOpComponents(const std::string& path) {
    std::string tidy;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            tidy += '/';
            tidy += component;
        }
        start = end + 1;
    }
    return tidy.empty() ? "/" : tidy;
}

}  // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength,
                              LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (!lpFileName || lpFileName[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string joined;
    if (lpFileName[0] != '/') {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder)) {
            SetLastError(errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE
                                         : Win32ErrorFromErrno(errno));
            return 0;
        }
        joined = folder;
        joined += '/';
    }
    joined += lpFileName;
    const std::string full = WithoutNoOpComponents(joined);

    if (full.size() + 1 > nBufferLength) return full.size() + 1;
    memcpy(lpBuffer, full.c_str(), full.size() + 1);
    if (lpFilePart) {
        const size_t slash = full.rfind('/');
        *lpFilePart = slash + 1 < full.size() ? lpBuffer + slash + 1 : nullptr;
    }
    return full.size();
}
