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

namespace {

const char16_t kReplacement = 0xFFFD;

// `text` as UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char first = text[i];
        const int length = first < 0x80           ? 1
                           : (first >> 5) == 0x6  ? 2
                           : (first >> 4) == 0xE  ? 3
                           : (first >> 3) == 0x1E ? 4
                                                  : 0;
        char32_t c = length == 1   ? first
                     : length == 2 ? first & 0x1F
                     : length == 3 ? first & 0x0F
                                   : first & 0x07;
        bool good = length != 0 && i + length <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const unsigned char next = text[i + k];
            good = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (good && (c < kLeast[length] || c > 0x10FFFF ||
                     (c >= 0xD800 && c < 0xE000))) {
            good = false;
        }
        if (!good) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(
                static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(
                static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        i += length;
    }
    return out;
}

// `text` as UTF-8; a lone surrogate becomes U+FFFD, as Windows converts it.
std::string Utf8FromUtf16(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length &&
            text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// `argument` quoted so that CommandLineToArgvW gives it back unchanged.
std::u16string Quoted(const std::u16string& argument) {
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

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
        line += Quoted(Utf16FromUtf8(bytes.substr(start, end - start)));
        start = end + 1;
    }
    return line;
}

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t';
}

// Windows' split: the program's name up to the first blank (or between
// quotes, taken as they stand), then arguments parted by blanks, double
// quotes grouping, 2n backslashes before a quote giving n and the quote
// its meaning, 2n+1 giving n and a literal quote, and "" inside quotes a
// literal quote that ends the quoted part.
std::vector<std::u16string> Split(const std::u16string& line) {
    std::vector<std::u16string> arguments;
    size_t i = 0;
    std::u16string program;
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            program.push_back(line[i]);
        }
        if (i < line.size()) ++i;
    }
    for (; i < line.size() && !IsBlank(line[i]); ++i)
        program.push_back(line[i]);
    arguments.push_back(program);
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) break;
        std::u16string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    argument.push_back('"');
                } else if (quoted && i + 1 < line.size() &&
                           line[i + 1] == '"') {
                    argument.push_back('"');
                    ++i;
                    quoted = false;  // as Windows' CommandLineToArgvW does
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                if (i < line.size() && (quoted || !IsBlank(line[i]))) {
                    argument.push_back(line[i++]);
                }
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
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
        arguments = Split(lpCmdLine);
    } else {
        // An empty line stands for the program alone.
        arguments = Split(GetCommandLineW());
        arguments.resize(1);
    }
    // One block, freed with LocalFree: the pointers, then the strings.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const std::u16string& argument : arguments) {
        bytes += (argument.size() + 1) * sizeof(WCHAR);
    }
    LPWSTR* block = static_cast<LPWSTR*>(malloc(bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WCHAR* text = reinterpret_cast<WCHAR*>(block + arguments.size() + 1);
    for (size_t i = 0; i < arguments.size(); ++i) {
        block[i] = text;
        memcpy(text, arguments[i].c_str(),
               (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    block[arguments.size()] = nullptr;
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
