// The tool's only door to the operating system.
//
// A Windows build gets the real Win32 headers. Every other build gets the
// small subset of Win32 that the tool calls, declared here with Windows'
// names, fields and values, and implemented by one layer under platform/
// that the build links in: the POSIX layer for the native program, the
// in-memory fake for the unit tests. Nothing outside this header may test
// which of them it is built for.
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

#else  // !_WIN32

#include <stdint.h>

inline constexpr char PathSeparator = '/';

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef int BOOL;
typedef unsigned int UINT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HWND;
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
#define ERROR_INVALID_NAME 123
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_BUSY 170
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_CANCELLED 1223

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
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
SHORT WINAPI GetKeyState(int nVirtKey);
SHORT WINAPI GetAsyncKeyState(int vKey);
int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                   LPSTR lpCmdLine, int nShowCmd);
}

#endif  // _WIN32

#endif  // BINIT_COMMON_WIN32_H
