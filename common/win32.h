// The tool's only door to the operating system.
//
// A Windows build gets the real Win32 headers. Every other build gets the
// small subset of Win32 that the tool calls, declared here with Windows'
// names, fields and values, and implemented by the in-memory fake under
// platform/fake that the unit tests link in. Nothing outside this header
// may test which of them it is built for.
#ifndef BINIT_COMMON_WIN32_H
#define BINIT_COMMON_WIN32_H

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h comes first: shellapi.h relies on its types.
#include <shellapi.h>
#include <stdlib.h>  // __argc and __argv, filled by the C runtime start-up

inline constexpr char PathSeparator = '\\';
// Every character that ends a path component, the composing one first.
inline constexpr char PathSeparators[] = "\\/";
// What no file name can hold. A listed name holding one of them is what a
// code page conversion made of the name, not the name itself.
inline constexpr char InvalidNameCharacters[] = "\\/:*?\"<>|";
// 1 where a path may begin with a root of its own besides the separator: a
// drive (C:) or a share (\\server\share).
inline constexpr int PathsHaveDrives = 1;
// 1 where the A functions convert a path into UTF-16 before they use it and
// take at most MAX_PATH units of it, NUL included.
inline constexpr int PathLimitInUtf16Units = 1;
// The bytes that MAX_PATH UTF-16 units take at most in an ANSI code page:
// three a unit in UTF-8 (a surrogate pair is four bytes for two units), two
// in a double-byte code page.
inline constexpr size_t PathBufferBytes = MAX_PATH * 3;
// 1 where a Win32 path drops a name's trailing dots and spaces and reads
// CON, NUL, COM1 and their kin as devices, and where volumes have roots
// that hold a Recycle Bin folder.
inline constexpr int Win32NameRules = 1;
typedef BOOL(WINAPI* VolumePathFinder)(LPCSTR, LPSTR, DWORD);
// The root of the volume that holds a path: a drive, a share, or the folder
// a volume is mounted on.
inline const VolumePathFinder PlatformVolumePathFinder = GetVolumePathNameA;

#else  // !_WIN32

#include <stddef.h>
#include <stdint.h>

inline constexpr char PathSeparator = '/';
inline constexpr char PathSeparators[] = "/";
inline constexpr char InvalidNameCharacters[] = "/";
inline constexpr int PathsHaveDrives = 0;
// A path's limit counts its bytes; names are names and mounts have no
// Recycle Bin folder.
inline constexpr int PathLimitInUtf16Units = 0;
inline constexpr int Win32NameRules = 0;

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef char CHAR;
// Windows' UTF-16 code unit, whatever the size of this compiler's wchar_t.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef int* LPBOOL;
typedef void* HLOCAL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HWND;
typedef void* LPSECURITY_ATTRIBUTES;
typedef void* HINSTANCE;
typedef WORD FILEOP_FLAGS;

#define WINAPI
#define FALSE 0
#define TRUE 1

// Linux's PATH_MAX: the longest path, NUL included, that a system call
// takes. The layers check that the two agree.
#define MAX_PATH 4096
// Linux's NAME_MAX + 1: the longest name a folder can hold, NUL included.
#define BINIT_NAME_BYTES 256

// Every byte of a path the system calls take, NUL included.
inline constexpr size_t PathBufferBytes = MAX_PATH;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define FILE_ATTRIBUTE_READONLY 0x1
#define FILE_ATTRIBUTE_HIDDEN 0x2
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_PROTECT 19
#define ERROR_GEN_FAILURE 31
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_BUSY 170
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_INVALID_FLAGS 1004
#define ERROR_CANCELLED 1223
#define ERROR_CANT_RESOLVE_FILENAME 1921

#define FILE_READ_ATTRIBUTES 0x80
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define FILE_SHARE_DELETE 0x4
#define OPEN_EXISTING 3
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_NAME_NORMALIZED 0x0
#define VOLUME_NAME_DOS 0x0

#define CP_ACP 0
#define CP_UTF8 65001
#define WC_NO_BEST_FIT_CHARS 0x400

#define FO_DELETE 3
#define FOF_NOCONFIRMATION 0x10
#define FOF_ALLOWUNDO 0x40
#define FOF_WANTNUKEWARNING 0x4000

#define VK_SHIFT 0x10

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    CHAR cFileName[BINIT_NAME_BYTES];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom;
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTA* LPSHFILEOPSTRUCTA;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

extern "C" {

// The start-up's split of the command line; argument 0 is the program.
extern int __argc;
extern char** __argv;

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName,
                             LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength,
                              LPSTR lpBuffer, LPSTR* lpFilePart);
// Opens a file or, with FILE_FLAG_BACKUP_SEMANTICS, a folder; links on
// the way, the last one included, are followed.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                          DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                          DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI CloseHandle(HANDLE hObject);
// The path of what an open handle names, every link on the way resolved.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath,
                                       DWORD cchFilePath, DWORD dwFlags);
BOOL WINAPI GetFileInformationByHandle(
    HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
SHORT WINAPI GetKeyState(int nVirtKey);
SHORT WINAPI GetAsyncKeyState(int vKey);
int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);

UINT WINAPI GetACP(void);
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
LPWSTR WINAPI GetCommandLineW(void);
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags,
                               LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
HLOCAL WINAPI LocalFree(HLOCAL hMem);

// Outside Windows no layer of the program has volume roots to name: the
// unit tests hand the core the fake's own finder, so PlatformVolumePathFinder
// is null here.
BOOL WINAPI GetVolumePathNameA(LPCSTR lpszFileName, LPSTR lpszVolumePathName,
                               DWORD cchBufferLength);

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                   LPSTR lpCmdLine, int nShowCmd);
}

typedef BOOL(WINAPI* VolumePathFinder)(LPCSTR, LPSTR, DWORD);
inline constexpr VolumePathFinder PlatformVolumePathFinder = nullptr;

#endif  // _WIN32

#endif  // BINIT_COMMON_WIN32_H
