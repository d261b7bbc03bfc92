// The text conversions of the fake's code pages, and Windows' rules for
// splitting a command line. Pure functions; the fake's calls use them.
#ifndef BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H
#define BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H

#include <string>
#include <vector>

#include "common/win32.h"

// 1 for CP_UTF8, 1252 and 932, the code pages the fake knows.
int IsFakeCodePage(UINT codePage);

// `text` in `codePage` as UTF-16. Bytes the code page does not define, and
// bytes that are not UTF-8 in CP_UTF8, become U+FFFD.
std::u16string FakeDecode(UINT codePage, const std::string& text);

// `text` in `codePage`. A character the code page cannot hold becomes its
// best fit when `bestFit` and it has one, else `defaultChar`, and
// `*usedDefault` is then set to 1. A surrogate pair is two characters
// there, except in CP_UTF8, which holds everything (lone surrogates become
// U+FFFD).
std::string FakeEncode(UINT codePage, const std::u16string& text, int bestFit,
                       char defaultChar, int* usedDefault);

// 1 when `byte` begins a double-byte character of `codePage`.
int FakeIsLeadByte(UINT codePage, BYTE byte);

// Windows' split of a command line: the program's name up to the first
// blank (or between quotes, taken as they stand), then arguments parted
// by blanks and tabs, double quotes grouping, 2n backslashes before a
// quote giving n and the quote its meaning, 2n+1 giving n and a literal
// quote, and "" inside quotes a literal quote that ends the quoted part.
template <typename Text>
std::vector<Text> SplitCommandLine(const Text& line);

// `argument` quoted so that SplitCommandLine gives it back unchanged.
std::u16string QuoteArgument(const std::u16string& argument);

#endif  // BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H
