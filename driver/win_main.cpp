// The tool's one run: check the target, collect everything inside it, and
// hand that to the Recycle Bin in one request. Every way out is silent and
// the exit code is always 0.
#include <string>

#include "common/path_list.h"
#include "common/win32.h"
#include "driver/collect_path.h"
#include "driver/target_path.h"
#include "driver/typed_target.h"
#include "driver/volume_root.h"
#include "recycle/recycle.h"
#include "walk/walk.h"

namespace {

// 1 when `path` names an existing folder, by the attributes of what a lookup
// of it finds; 0 when the lookup fails or finds anything else.
int IsExistingFolder(const char* path) {
    WIN32_FIND_DATAA record;
    HANDLE lookup = FindFirstFileA(path, &record);
    if (lookup == INVALID_HANDLE_VALUE) return 0;
    FindClose(lookup);
    return (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Sets `full` to `path` made fully qualified, since the shell recycles only
// fully qualified names and deletes the others for good. Returns 0, leaving
// `full` empty, when the platform cannot qualify the path.
int GetFullPath(const char* path, std::string* full) {
    full->clear();
    DWORD size = GetFullPathNameA(path, 0, nullptr, nullptr);
    while (size != 0) {
        full->resize(size);
        const DWORD length = GetFullPathNameA(path, size, &(*full)[0], nullptr);
        if (length < size) {
            full->resize(length);
            return length != 0;
        }
        size = length;  // the current folder grew between the two calls
    }
    full->clear();
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                   LPSTR lpCmdLine, int nShowCmd) {
    (void)hInstance;
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nShowCmd;
    // One folder a run: with more, an unquoted path with a blank in it
    // ("C:\Data Backup") would empty another folder (C:\Data).
    if (__argc != 2) return 0;
    // Outside a UTF-8 code page, __argv[1] may name a pattern or another
    // folder than the one typed.
    if (!IsTargetAsTyped()) return 0;
    // A lookup fails on "C:\x\" (tab completion's form); a root stays whole.
    const std::string target =
        WithoutTrailingSeparators(WithClosingQuoteRead(__argv[1]));
    // "T." would be looked up, qualified and walked as T.
    if (HoldsNameWin32CannotReach(target)) return 0;
    if (!IsExistingFolder(target.c_str())) return 0;

    std::string full;
    if (!GetFullPath(target.c_str(), &full)) return 0;
    // A volume's root and its Recycle Bin folder stay as they are.
    std::string folder;
    if (!FolderToWalk(full, PlatformRootRules(), &folder)) return 0;
    // So is the folder a link or junction leads to, or a root reached
    // through one.
    if (!LeadsToFolderToWalk(folder, PlatformRootRules())) return 0;

    PathList list;
    // A walk that ran to its end visited the target last; the target stays.
    if (WalkDirectoryTree(folder.c_str(), CollectPath, &list)) list.pop_back();
    if (!list.empty()) RecycleEntries(list);
    return 0;
}
