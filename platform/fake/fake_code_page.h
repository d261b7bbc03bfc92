// The text conversions of the fake's code pages. Pure functions; the
// fake's calls use them.
#ifndef BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H
#define BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H

#include <string>
#include <vector>

#include "common/win32.h"
#include "platform/wide/wide_text.h"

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

#endif  // BINIT_PLATFORM_FAKE_FAKE_CODE_PAGE_H
