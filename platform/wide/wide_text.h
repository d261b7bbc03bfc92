// Text rules that the in-memory Win32 needs to stand in for Windows'
// wide-character calls: UTF-8 and UTF-16 as Windows converts them, and the
// split and quoting of a command line as CommandLineToArgvW reads it.
#ifndef BINIT_PLATFORM_WIDE_WIDE_TEXT_H
#define BINIT_PLATFORM_WIDE_WIDE_TEXT_H

#include <stddef.h>

#include <string>
#include <vector>

#include "common/win32.h"
#include "text/utf8.h"

// `text` as UTF-16; a byte that is not part of valid UTF-8 becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& text);

// `length` units of `text` as UTF-8; a lone surrogate becomes U+FFFD, as
// Windows converts it.
std::string Utf8FromUtf16(const char16_t* text, size_t length);

// Windows' split of a command line: the program's name up to the first
// blank (or between quotes, taken as they stand), then arguments parted
// by blanks and tabs, double quotes grouping, 2n backslashes before a
// quote giving n and the quote its meaning, 2n+1 giving n and a literal
// quote, and "" inside quotes a literal quote that ends the quoted part.
template <typename Text>
std::vector<Text> SplitCommandLine(const Text& line);

// `argument` quoted so that SplitCommandLine gives it back unchanged.
std::u16string QuoteArgument(const std::u16string& argument);

// `arguments` as CommandLineToArgvW returns them: one block for LocalFree
// (free), the pointers, a null, then the strings. Returns null when the
// block cannot be had; the caller sets the layer's last error.
LPWSTR* MakeArgumentBlock(const std::vector<std::u16string>& arguments);

#endif  // BINIT_PLATFORM_WIDE_WIDE_TEXT_H
