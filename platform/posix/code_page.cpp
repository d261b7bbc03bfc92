// The code page calls of the Win32 surface on Linux, where every name is
// bytes and the tool's ANSI code page is UTF-8: GetACP, IsDBCSLeadByte,
// the command line as Windows would hold it (from /proc/self/cmdline),
// CommandLineToArgvW, WideCharToMultiByte into UTF-8 and LocalFree.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/posix/posix_layer.h"
#include "platform/wide/wide_text.h"

namespace {

// The arguments the kernel started this process with, each quoted as
// Windows would, parted by blanks. Empty when /proc cannot be read.
std::u16string ReadCommandLine() {
    std::string bytes;
    FILE* file = fopen("/proc/self/cmdline", "rb");
    if (file) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        fclose(file);
    }
    std::u16string line;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (!line.empty()) line += u" ";
        line += QuoteArgument(Utf16FromUtf8(bytes.substr(start, end - start)));
        start = end + 1;
    }
    return line;
}

}  // namespace

UINT WINAPI GetACP(void) {
    return CP_UTF8;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    (void)TestChar;
    return FALSE;  // UTF-8 is no double-byte code page
}

LPWSTR WINAPI GetCommandLineW(void) {
    // Windows keeps one line for the process's life; so does this.
    static std::u16string line = ReadCommandLine();
    return &line[0];
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    if (!pNumArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (lpCmdLine && *lpCmdLine) {
        arguments = SplitCommandLine(std::u16string(lpCmdLine));
    } else {
        // An empty line stands for the program alone.
        arguments = SplitCommandLine(std::u16string(GetCommandLineW()));
        arguments.resize(1);
    }
    LPWSTR* block = MakeArgumentBlock(arguments);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *pNumArgs = static_cast<int>(arguments.size());
    return block;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    free(hMem);
    return nullptr;
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags,
                               LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte,
                               LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    // CP_ACP is UTF-8 here. UTF-8 holds every character: like Windows it
    // takes no flags and no default character.
    if ((CodePage != CP_ACP && CodePage != CP_UTF8) || !lpWideCharStr ||
        cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) || lpDefaultChar ||
        lpUsedDefaultChar) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dwFlags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length]) ++length;
        ++length;  // the NUL is converted too
    } else {
        length = cchWideChar;
    }
    const std::string converted = Utf8FromUtf16(lpWideCharStr, length);
    if (cbMultiByte == 0) return static_cast<int>(converted.size());
    if (converted.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpMultiByteStr, converted.data(), converted.size());
    return static_cast<int>(converted.size());
}
