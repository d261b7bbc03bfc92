// Packs the run's paths for the shell and makes the one FO_DELETE request,
// with the flags that Shift at that moment decides.
#include "recycle/recycle.h"

#include <string.h>

#include "common/win32.h"

std::vector<char> BuildPathMultiString(const PathList& list) {
    size_t size = 1;
    for (const std::string& path : list) size += path.size() + 1;
    std::vector<char> packed;
    packed.reserve(size);
    for (const std::string& path : list) {
        packed.insert(packed.end(), path.begin(), path.end());
        packed.push_back('\0');
    }
    packed.push_back('\0');
    return packed;
}

namespace {

// Whether Shift is down now. GetKeyState alone knows only the input messages
// a thread has read, and a program without a window reads none, so the
// keyboard's own state is asked too.
int IsShiftDown() {
    const int seenByThread = GetKeyState(VK_SHIFT) < 0;
    const int seenByKeyboard = GetAsyncKeyState(VK_SHIFT) < 0;
    return seenByThread || seenByKeyboard;
}

// The flags for a request made now. Without Shift the shell asks first. With
// Shift it asks nothing, except whether an entry that cannot be recycled may
// be destroyed: that question is never answered for the user.
FILEOP_FLAGS RequestFlags() {
    FILEOP_FLAGS flags = FOF_ALLOWUNDO;
    if (IsShiftDown()) {
        flags |= FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING;
    }
    return flags;
}

}  // namespace

void RecycleEntries(const PathList& list) {
    const std::vector<char> from = BuildPathMultiString(list);
    SHFILEOPSTRUCTA request;
    memset(&request, 0, sizeof request);
    request.hwnd = 0;
    request.wFunc = FO_DELETE;
    request.pFrom = from.data();
    request.pTo = 0;
    request.fFlags = RequestFlags();
    request.fAnyOperationsAborted = FALSE;
    request.hNameMappings = 0;
    request.lpszProgressTitle = 0;
    // The shell shows what went wrong itself; its result is not ours to use.
    SHFileOperationA(&request);
}
