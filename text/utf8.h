// UTF-8, as both programs read it: the Windows program's in-memory Win32
// converts with it, and the Linux program checks and shows names with it.
#ifndef BINIT_TEXT_UTF8_H
#define BINIT_TEXT_UTF8_H

#include <stddef.h>

#include <string>

// The length of the UTF-8 sequence at `at` in `text`, with its code point
// in `*point`; 0 when the bytes there are not one (a stray byte, a cut
// sequence, an overlong form, a surrogate or a value past U+10FFFF).
size_t DecodeUtf8At(const std::string& text, size_t at, char32_t* point);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to
// `out`.
void AppendUtf8(char32_t c, std::string* out);

#endif  // BINIT_TEXT_UTF8_H
