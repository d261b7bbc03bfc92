// The Win32 surface over an in-memory tree, for the unit tests. Nothing here
// touches the real file system or the keyboard; every call is recorded, and
// a failure is staged by a countdown fault.
#include "platform/fake/fake_win32.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/fake/fake_code_page.h"
#include "platform/match/match_name.h"

int __argc = 0;
char** __argv = nullptr;

namespace {

struct Node {
    DWORD attributes = 0;
    bool dotEntries = true;
    std::vector<std::string> children;  // names, in listing order
    std::string linkTarget;             // for a link: where it leads
    DWORD id = 0;                       // the file index
};

struct File {
    std::string path;  // every link on the way resolved
    bool open = true;
};

// File handles lie above every listing handle.
const uintptr_t kFileHandles = 0x100000;

struct Listing {
    std::string folder;
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 1;  // entries[0] went out with FindFirstFileA
    bool open = true;
};

struct Fault {
    bool armed = false;
    int countdown = 0;
    bool persist = false;
    std::string folder;
    DWORD error = 0;
};

struct State {
    std::map<std::string, Node> tree;
    std::string currentFolder = "/";
    UINT codePage = CP_UTF8;
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    std::u16string commandLine;
    std::map<std::string, std::string> listedNames;  // path -> name listed
    std::map<std::string, std::string> finalPaths;   // path -> as named
    std::set<std::string> volumeRoots;  // besides "/", which is always one
    std::set<void*> argumentBlocks;     // from CommandLineToArgvW, not freed
    bool shiftSeenByThread = false;     // what GetKeyState answers
    bool shiftSeenByKeyboard = false;   // what GetAsyncKeyState answers
    Fault faults[FakeCallKinds];
    std::vector<std::string> log;
    std::vector<Listing> listings;  // a handle is its index + 1
    std::vector<File> files;        // a handle is kFileHandles + index
    DWORD nextId = 1;
    FakeHandles handles = {};
    std::vector<FakeRequest> requests;
    DWORD lastError = 0;

    State() {
        tree["/"].attributes = FILE_ATTRIBUTE_DIRECTORY;
        tree["/"].id = nextId++;
    }
};

State& Fake() {
    static State state;
    return state;
}

void Die(const char* what, const std::string& path) {
    fprintf(stderr, "fake Win32: %s: %s\n", what, path.c_str());
    abort();
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Splits `path` at its last separator into folder and last component,
// relative paths counting from the current folder.
void Split(const std::string& path, std::string* folder, std::string* last) {
    const std::string full = path.empty() || path[0] != '/'
                                 ? Join(Fake().currentFolder, path)
                                 : path;
    const size_t slash = full.rfind('/');
    *folder = slash == 0 ? "/" : full.substr(0, slash);
    *last = full.substr(slash + 1);
}

// 1 when the armed fault of kind `call` fires for a call on `folder`.
int FaultFires(FakeCall call, const std::string& folder) {
    Fault& fault = Fake().faults[call];
    if (!fault.armed) return 0;
    if (!fault.folder.empty() && fault.folder != folder) return 0;
    if (fault.countdown > 0) {
        --fault.countdown;
        return 0;
    }
    if (!fault.persist) fault.armed = false;
    SetLastError(fault.error);
    return 1;
}

WIN32_FIND_DATAA Record(const std::string& name, DWORD attributes) {
    if (name.size() >= sizeof(WIN32_FIND_DATAA::cFileName)) {
        Die("name too long for a find record", name);
    }
    WIN32_FIND_DATAA record;
    memset(&record, 0, sizeof record);
    record.dwFileAttributes = attributes;
    memcpy(record.cFileName, name.c_str(), name.size() + 1);
    return record;
}

bool IsDotEntryName(const std::string& name) {
    return name == "." || name == "..";
}

Listing* OpenListing(HANDLE handle) {
    const uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    std::vector<Listing>& listings = Fake().listings;
    if (index == 0 || index > listings.size()) return nullptr;
    Listing* listing = &listings[index - 1];
    return listing->open ? listing : nullptr;
}

File* OpenFile(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    std::vector<File>& files = Fake().files;
    if (value < kFileHandles || value - kFileHandles >= files.size()) {
        return nullptr;
    }
    File* file = &files[value - kFileHandles];
    return file->open ? file : nullptr;
}

// The root of the volume that holds the full path `path`, without a
// trailing separator: the longest volume root leading it, else "/".
std::string VolumeRootOf(const State& state, const std::string& path) {
    std::string root = "/";
    for (const std::string& volume : state.volumeRoots) {
        if (volume.size() > root.size() &&
            (path == volume ||
             path.compare(0, volume.size() + 1, volume + "/") == 0)) {
            root = volume;
        }
    }
    return root;
}

std::vector<std::string> PathComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) components.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return components;
}

// Sets `*resolved` to `path` (relative paths from the current folder) with
// "." and ".." resolved and every link on the way replaced by where it
// leads, the last component's too with `followLast`. The last component
// need not exist. Returns 0 with `*error` set when a folder on the way is
// missing or not a folder, or more than 63 links lead on from one another.
int Resolve(const std::string& path, bool followLast, std::string* resolved,
            DWORD* error) {
    const State& state = Fake();
    std::vector<std::string> rest = PathComponents(
        !path.empty() && path[0] == '/' ? path
                                        : Join(state.currentFolder, path));
    std::string current = "/";
    int links = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& component = rest[i];
        if (component == ".") continue;
        if (component == "..") {
            const size_t slash = current.rfind('/');
            current = slash == 0 ? "/" : current.substr(0, slash);
            continue;
        }
        const bool last = i + 1 == rest.size();
        const std::string next = Join(current, component);
        auto found = state.tree.find(next);
        if (found == state.tree.end()) {
            if (last) {
                current = next;
                break;
            }
            *error = ERROR_PATH_NOT_FOUND;
            return 0;
        }
        const Node& node = found->second;
        if (!node.linkTarget.empty() && (!last || followLast)) {
            if (++links > 63) {
                *error = ERROR_CANT_RESOLVE_FILENAME;
                return 0;
            }
            std::vector<std::string> led = PathComponents(node.linkTarget);
            led.insert(led.end(), rest.begin() + i + 1, rest.end());
            rest = led;
            current = "/";
            i = static_cast<size_t>(-1);
            continue;
        }
        if (!last && !(node.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = ERROR_PATH_NOT_FOUND;
            return 0;
        }
        current = next;
    }
    *resolved = current;
    return 1;
}

}  // namespace

void FakeReset() {
    Fake() = State();
}

void FakeAdd(const std::string& path, DWORD attributes) {
    std::string folder, name;
    Split(path, &folder, &name);
    if (name.empty() || IsDotEntryName(name)) Die("bad entry name", path);
    if (!Fake().tree.count(folder)) FakeAddFolder(folder);
    Node& parent = Fake().tree[folder];
    if (!(parent.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Die("entry inside a file", path);
    }
    if (!parent.linkTarget.empty()) Die("entry inside a link", path);
    if (Fake().tree.count(path)) Die("entry added twice", path);
    parent.children.push_back(name);
    Node& node = Fake().tree[path];
    node.attributes = attributes;
    node.id = Fake().nextId++;
}

void FakeAddLink(const std::string& path, const std::string& target) {
    if (target.empty() || target[0] != '/') Die("link to no full path", path);
    FakeAdd(path, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    Fake().tree[path].linkTarget = target;
}

void FakeSetFinalPath(const std::string& path, const std::string& reported) {
    if (!Fake().tree.count(path)) Die("no such entry", path);
    Fake().finalPaths[path] = reported;
}

void FakeOmitDotEntries(const std::string& folder) {
    if (!Fake().tree.count(folder)) Die("no such folder", folder);
    Fake().tree[folder].dotEntries = false;
}

void FakeSetVolumeRoot(const std::string& folder) {
    if (!Fake().tree.count(folder)) Die("no such folder", folder);
    Fake().volumeRoots.insert(folder);
}

void FakeSetCurrentFolder(const std::string& folder) {
    Fake().currentFolder = folder;
}

void FakeSetCodePage(UINT codePage) {
    if (!IsFakeCodePage(codePage)) Die("no such code page", "");
    Fake().codePage = codePage;
}

namespace {

void SetArgv(const std::vector<std::string>& arguments) {
    State& state = Fake();
    state.arguments = arguments;
    state.argv.clear();
    for (std::string& argument : state.arguments) {
        state.argv.push_back(&argument[0]);
    }
    state.argv.push_back(nullptr);
    __argc = static_cast<int>(arguments.size());
    __argv = state.argv.data();
}

}  // namespace

void FakeSetCommandLine(const std::vector<std::string>& arguments) {
    State& state = Fake();
    SetArgv(arguments);
    state.commandLine.clear();
    for (const std::string& argument : arguments) {
        if (!state.commandLine.empty()) state.commandLine += u" ";
        state.commandLine +=
            QuoteArgument(FakeDecode(state.codePage, argument));
    }
}

void FakeSetTypedCommandLine(const std::u16string& line) {
    State& state = Fake();
    state.commandLine = line;
    int lossy = 0;
    SetArgv(SplitCommandLine(FakeEncode(state.codePage, line, 1, '?', &lossy)));
}

void FakeSetListedName(const std::string& path, const std::string& name) {
    if (!Fake().tree.count(path)) Die("no such entry", path);
    Fake().listedNames[path] = name;
}

void FakeSetShift(bool seenByThread, bool seenByKeyboard) {
    Fake().shiftSeenByThread = seenByThread;
    Fake().shiftSeenByKeyboard = seenByKeyboard;
}

void FakeInjectFault(FakeCall call, int countdown, bool persist,
                     const std::string& folder, DWORD error) {
    Fault& fault = Fake().faults[call];
    fault.armed = true;
    fault.countdown = countdown;
    fault.persist = persist;
    fault.folder = folder;
    fault.error = error;
}

const std::vector<std::string>& FakeLog() {
    return Fake().log;
}

int FakeCallCount(const std::string& name) {
    int count = 0;
    for (const std::string& call : Fake().log) {
        if (call.compare(0, name.size() + 1, name + "(") == 0) ++count;
    }
    return count;
}

FakeHandles FakeHandleCounts() {
    return Fake().handles;
}

const std::vector<FakeRequest>& FakeRequests() {
    return Fake().requests;
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName,
                             LPWIN32_FIND_DATAA lpFindFileData) {
    State& state = Fake();
    state.log.push_back(std::string("FindFirstFileA(") + lpFileName + ")");
    std::string folder, pattern;
    Split(lpFileName, &folder, &pattern);
    if (FaultFires(FakeFindFirstFile, folder)) return INVALID_HANDLE_VALUE;

    // The folder is listed where the links on its way lead.
    std::string listed;
    DWORD error = 0;
    if (!Resolve(folder, true, &listed, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto found = state.tree.find(listed);
    if (found == state.tree.end() ||
        !(found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !found->second.linkTarget.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const Node& node = found->second;
    Listing listing;
    listing.folder = folder;
    // The pattern is matched with each entry's own name, as Windows matches
    // the pattern converted into UTF-16; the record carries the name as
    // listed.
    std::vector<std::string> names;
    if (node.dotEntries) {
        listing.entries.push_back(Record(".", node.attributes));
        listing.entries.push_back(Record("..", FILE_ATTRIBUTE_DIRECTORY));
        names = {".", ".."};
    }
    for (const std::string& name : node.children) {
        const std::string path = Join(listed, name);
        auto shown = state.listedNames.find(path);
        listing.entries.push_back(
            Record(shown == state.listedNames.end() ? name : shown->second,
                   state.tree[path].attributes));
        names.push_back(name);
    }
    std::vector<WIN32_FIND_DATAA> matches;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        if (MatchFileName(pattern.c_str(), names[i].c_str())) {
            matches.push_back(listing.entries[i]);
        }
    }
    if (matches.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    listing.entries = matches;
    *lpFindFileData = listing.entries[0];
    state.listings.push_back(listing);
    ++state.handles.opened;
    return reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(state.listings.size()));
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    State& state = Fake();
    state.log.push_back("FindNextFileA()");
    Listing* listing = OpenListing(hFindFile);
    if (!listing) {
        ++state.handles.badUses;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (FaultFires(FakeFindNextFile, listing->folder)) return FALSE;
    if (listing->next == listing->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lpFindFileData = listing->entries[listing->next++];
    return TRUE;
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                          DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    State& state = Fake();
    state.log.push_back(std::string("CreateFileA(") + lpFileName + ")");
    (void)dwDesiredAccess;
    (void)dwShareMode;
    if (lpSecurityAttributes || hTemplateFile ||
        dwCreationDisposition != OPEN_EXISTING) {
        Die("CreateFileA opens existing entries only", lpFileName);
    }
    std::string folder, last;
    Split(lpFileName, &folder, &last);
    if (FaultFires(FakeCreateFile, folder)) return INVALID_HANDLE_VALUE;
    std::string resolved;
    DWORD error = 0;
    if (!Resolve(lpFileName, true, &resolved, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto found = state.tree.find(resolved);
    if (found == state.tree.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A folder opens only for backup semantics.
    if ((found->second.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    File file;
    file.path = resolved;
    state.files.push_back(file);
    ++state.handles.files;
    return reinterpret_cast<HANDLE>(kFileHandles + state.files.size() - 1);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    State& state = Fake();
    state.log.push_back("CloseHandle()");
    File* file = OpenFile(hObject);
    if (!file) {
        ++state.handles.badCloses;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    file->open = false;
    ++state.handles.filesClosed;
    return TRUE;
}

DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath,
                                       DWORD cchFilePath, DWORD dwFlags) {
    State& state = Fake();
    state.log.push_back("GetFinalPathNameByHandleA()");
    File* file = OpenFile(hFile);
    if (!file) {
        ++state.handles.badUses;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string folder, last;
    Split(file->path, &folder, &last);
    if (FaultFires(FakeGetFinalPathName, folder)) return 0;
    if (dwFlags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto reported = state.finalPaths.find(file->path);
    const std::string& final =
        reported == state.finalPaths.end() ? file->path : reported->second;
    // Too small a buffer: the size it takes, NUL included.
    if (final.size() + 1 > cchFilePath) return final.size() + 1;
    memcpy(lpszFilePath, final.c_str(), final.size() + 1);
    return final.size();
}

BOOL WINAPI GetFileInformationByHandle(
    HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    State& state = Fake();
    state.log.push_back("GetFileInformationByHandle()");
    File* file = OpenFile(hFile);
    if (!file) {
        ++state.handles.badUses;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string folder, last;
    Split(file->path, &folder, &last);
    if (FaultFires(FakeGetFileInformation, folder)) return FALSE;
    auto found = state.tree.find(file->path);
    if (found == state.tree.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);  // removed since it was opened
        return FALSE;
    }
    // The volume's serial number is the index of its root.
    const std::string root = VolumeRootOf(state, file->path);
    memset(lpFileInformation, 0, sizeof *lpFileInformation);
    lpFileInformation->dwFileAttributes = found->second.attributes;
    lpFileInformation->dwVolumeSerialNumber = state.tree[root].id;
    lpFileInformation->nNumberOfLinks = 1;
    lpFileInformation->nFileIndexLow = found->second.id;
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    State& state = Fake();
    state.log.push_back("FindClose()");
    Listing* listing = OpenListing(hFindFile);
    if (!listing) {
        ++state.handles.badCloses;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    listing->open = false;
    ++state.handles.closed;
    return TRUE;
}

namespace {

// `path` made absolute from the current folder as Windows makes a path
// fully qualified: "." dropped, ".." taking off the component before it
// (never the root), runs of separators made one, a component's one
// trailing dot dropped, and the last component's trailing dots and spaces
// dropped unless a separator ends the path, which it then keeps.
std::string FullPath(const std::string& path) {
    const std::string joined = !path.empty() && path[0] == '/'
                                   ? path
                                   : Join(Fake().currentFolder, path);
    std::vector<std::string> components;
    size_t at = 0;
    while (at < joined.size()) {
        const size_t end = std::min(joined.find('/', at), joined.size());
        std::string component = joined.substr(at, end - at);
        at = end + 1;
        const bool last = end >= joined.size();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        if (last) {
            const size_t kept = component.find_last_not_of(". ");
            component.resize(kept == std::string::npos ? 0 : kept + 1);
        } else if (component.back() == '.' &&
                   component.find_first_not_of('.') != std::string::npos) {
            component.pop_back();
        }
        if (!component.empty()) components.push_back(component);
    }
    std::string full;
    for (const std::string& component : components) full += "/" + component;
    if (full.empty() || (!joined.empty() && joined.back() == '/')) full += "/";
    return full;
}

}  // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength,
                              LPSTR lpBuffer, LPSTR* lpFilePart) {
    State& state = Fake();
    state.log.push_back(std::string("GetFullPathNameA(") + lpFileName + ")");
    std::string folder, last;
    Split(lpFileName, &folder, &last);
    if (FaultFires(FakeGetFullPathName, folder)) return 0;
    const std::string full = FullPath(lpFileName);
    if (full.size() + 1 > nBufferLength) return full.size() + 1;
    memcpy(lpBuffer, full.c_str(), full.size() + 1);
    if (lpFilePart) {
        *lpFilePart =
            full.back() == '/' ? nullptr : lpBuffer + full.rfind('/') + 1;
    }
    return full.size();
}

BOOL WINAPI GetVolumePathNameA(LPCSTR lpszFileName, LPSTR lpszVolumePathName,
                               DWORD cchBufferLength) {
    State& state = Fake();
    state.log.push_back(std::string("GetVolumePathNameA(") + lpszFileName +
                        ")");
    std::string folder, last;
    Split(lpszFileName, &folder, &last);
    if (FaultFires(FakeGetVolumePathName, folder)) return FALSE;
    std::string full = FullPath(lpszFileName);
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    std::string root = VolumeRootOf(state, full);
    if (root != "/") root += "/";
    if (root.size() + 1 > cchBufferLength) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    memcpy(lpszVolumePathName, root.c_str(), root.size() + 1);
    return TRUE;
}

DWORD WINAPI GetLastError(void) {
    return Fake().lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    Fake().lastError = dwErrCode;
}

namespace {

// Windows sets the high-order bit of a key that is down.
SHORT KeyState(bool down) {
    return down ? static_cast<SHORT>(0xFF80) : 0;
}

}  // namespace

SHORT WINAPI GetKeyState(int nVirtKey) {
    State& state = Fake();
    state.log.push_back("GetKeyState(" + std::to_string(nVirtKey) + ")");
    return KeyState(nVirtKey == VK_SHIFT && state.shiftSeenByThread);
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
    State& state = Fake();
    state.log.push_back("GetAsyncKeyState(" + std::to_string(vKey) + ")");
    // Only the low bit of Windows' answer says "pressed since last asked";
    // the tool reads the high bit alone.
    return KeyState(vKey == VK_SHIFT && state.shiftSeenByKeyboard);
}

int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
    State& state = Fake();
    state.log.push_back("SHFileOperationA()");
    FakeRequest request;
    request.record = *lpFileOp;
    const char* from = lpFileOp->pFrom;
    while (*from) {
        request.from.emplace_back(from);
        from += request.from.back().size() + 1;
    }
    request.fromBytes.assign(lpFileOp->pFrom, from + 1);
    state.requests.push_back(request);
    return 0;
}

UINT WINAPI GetACP(void) {
    Fake().log.push_back("GetACP()");
    return Fake().codePage;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    // Not logged: the core asks it of every byte above 0x80 of every name.
    return FakeIsLeadByte(Fake().codePage, TestChar);
}

LPWSTR WINAPI GetCommandLineW(void) {
    State& state = Fake();
    state.log.push_back("GetCommandLineW()");
    return &state.commandLine[0];
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    State& state = Fake();
    state.log.push_back("CommandLineToArgvW()");
    if (!pNumArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty line stands for the program alone.
    const std::u16string line = lpCmdLine ? lpCmdLine : u"";
    std::vector<std::u16string> arguments =
        line.empty() ? std::vector<std::u16string>{u"binit.exe"}
                     : SplitCommandLine(line);
    LPWSTR* block = MakeArgumentBlock(arguments);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *pNumArgs = static_cast<int>(arguments.size());
    state.argumentBlocks.insert(block);
    ++state.handles.argumentBlocks;
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    State& state = Fake();
    state.log.push_back("LocalFree()");
    if (!hMem) return nullptr;
    if (!state.argumentBlocks.erase(hMem)) {
        ++state.handles.badUses;
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    free(hMem);
    ++state.handles.argumentBlocksFreed;
    return nullptr;
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags,
                               LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    State& state = Fake();
    state.log.push_back("WideCharToMultiByte(" + std::to_string(CodePage) +
                        ", " + std::to_string(dwFlags) + ")");
    const UINT codePage = CodePage == CP_ACP ? state.codePage : CodePage;
    if (!IsFakeCodePage(codePage) || !lpWideCharStr || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // UTF-8 holds every character: it takes no flags and no default.
    if (codePage == CP_UTF8 ? dwFlags != 0
                            : (dwFlags & ~DWORD{WC_NO_BEST_FIT_CHARS}) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (codePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length]) ++length;
        ++length;  // the NUL is converted too
    } else {
        length = cchWideChar;
    }
    int usedDefault = 0;
    const std::string converted =
        FakeEncode(codePage, std::u16string(lpWideCharStr, length),
                   !(dwFlags & WC_NO_BEST_FIT_CHARS),
                   lpDefaultChar ? *lpDefaultChar : '?', &usedDefault);
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault;
    if (cbMultiByte == 0) return static_cast<int>(converted.size());
    if (converted.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpMultiByteStr, converted.data(), converted.size());
    return static_cast<int>(converted.size());
}
