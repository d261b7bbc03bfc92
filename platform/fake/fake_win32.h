// Controls of the in-memory Win32 layer that the unit tests link in place
// of a real one: the tree it lists, the faults it injects, the Shift key,
// and what it recorded of the calls made to it.
#ifndef BINIT_PLATFORM_FAKE_FAKE_WIN32_H
#define BINIT_PLATFORM_FAKE_FAKE_WIN32_H

#include <string>
#include <vector>

#include "common/win32.h"

// Forgets the tree, faults, records, command line and key state. The tree
// then holds only the root folder "/"; the current folder is "/".
void FakeReset();

// Adds the entry `path` (absolute, '/'-separated) with `attributes`, as the
// last entry of its folder's listing; folders missing on the way are added
// first. An entry with FILE_ATTRIBUTE_DIRECTORY can hold entries itself,
// whatever its other attributes.
void FakeAdd(const std::string& path, DWORD attributes);
inline void FakeAddFolder(const std::string& path) {
    FakeAdd(path, FILE_ATTRIBUTE_DIRECTORY);
}
inline void FakeAddFile(const std::string& path) {
    FakeAdd(path, 0);
}

// Adds at `path` a link to the folder `target` (absolute, '/'-separated,
// which need not exist), listed as a folder and a reparse point, as a
// junction or a symbolic link to a folder is. Paths through it lead to
// `target`: listings, CreateFileA and what its handle names. The link
// itself holds no entries.
void FakeAddLink(const std::string& path, const std::string& target);

// Makes GetFinalPathNameByHandleA name the entry at `path` (where its
// links lead) `reported`, as Wine names a share's folder by the drive that
// holds it, or as an ANSI code page changes a name it cannot hold.
void FakeSetFinalPath(const std::string& path, const std::string& reported);

// Lists `folder` without its "." and ".." entries, as a volume's root is.
void FakeOmitDotEntries(const std::string& folder);

// Makes `folder` the root of a volume of its own, as one mounted on a
// folder is: GetVolumePathNameA names it for every path in it. "/" is
// always a volume's root.
void FakeSetVolumeRoot(const std::string& folder);

// The folder relative paths start from. GetFullPathNameA qualifies a path
// from it as Windows does: "." and ".." resolved, a component's trailing
// dot and the last component's trailing dots and spaces dropped.
void FakeSetCurrentFolder(const std::string& folder);

// The ANSI code page that GetACP reports and the conversions use: CP_UTF8
// (the default), 1252 (Western; best fit as Windows maps Ł to L and the
// fullwidth forms U+FF01 to U+FF5E to ASCII), or 932 (Japanese: only its
// lead bytes; it converts ASCII alone).
void FakeSetCodePage(UINT codePage);

// The start-up's __argv, and as GetCommandLineW's line the arguments
// decoded from the code page, each quoted. Set the code page first.
void FakeSetCommandLine(const std::vector<std::string>& arguments);
// The command line as typed, and the __argv a Windows start-up makes of it:
// the line converted into the code page with best fit, then split.
void FakeSetTypedCommandLine(const std::u16string& line);

// Lists the entry `path` under `name`, as a lossy conversion of its name
// into the code page would ("..\S" for "．．＼S"); `name` may hold any byte.
void FakeSetListedName(const std::string& path, const std::string& name);
// Shift as GetKeyState and as GetAsyncKeyState see it. They can differ: a
// thread that reads no input messages may not see what the keyboard does.
void FakeSetShift(bool seenByThread, bool seenByKeyboard);
inline void FakeSetShift(bool down) {
    FakeSetShift(down, down);
}

enum FakeCall {
    FakeFindFirstFile,
    FakeFindNextFile,
    FakeGetFullPathName,
    FakeGetVolumePathName,
    FakeCreateFile,
    FakeGetFinalPathName,
    FakeGetFileInformation,
    FakeCallKinds
};

// Arms a fault: once `countdown` more calls of kind `call` have succeeded,
// the next fails with `error`; with `persist`, every later one fails too.
// A non-empty `folder` counts only calls on that folder: listings of it and
// lookups of names in it. One fault per kind; arming again replaces it.
void FakeInjectFault(FakeCall call, int countdown, bool persist,
                     const std::string& folder = "",
                     DWORD error = ERROR_ACCESS_DENIED);

// Every call made to the layer, in order, as "Name(argument)".
const std::vector<std::string>& FakeLog();
int FakeCallCount(const std::string& name);

struct FakeHandles {
    int opened;
    int closed;
    int badCloses;            // FindClose of a handle that is not open
    int badUses;              // FindNextFileA on a handle that is not open
    int argumentBlocks;       // returned by CommandLineToArgvW
    int argumentBlocksFreed;  // of them, given back with LocalFree
    int files;                // opened by CreateFileA
    int filesClosed;          // of them, closed with CloseHandle
};
FakeHandles FakeHandleCounts();

struct FakeRequest {
    SHFILEOPSTRUCTA record;  // as passed; record.pFrom is gone after the call
    std::string fromBytes;   // pFrom's bytes through its final double NUL
    std::vector<std::string> from;  // pFrom decoded into its paths
};
const std::vector<FakeRequest>& FakeRequests();

#endif  // BINIT_PLATFORM_FAKE_FAKE_WIN32_H
