// Reading path text one character at a time. In a double-byte ANSI code
// page (932, 936, 949, 950) the second byte of a character may be the
// byte of a backslash or a '|': only a character's first byte says what
// it is.
#ifndef BINIT_COMMON_PATH_TEXT_H
#define BINIT_COMMON_PATH_TEXT_H

#include <stddef.h>

// The length of `text` before the first of `characters` that stands in it
// as a character of its own, not as the second byte of a double-byte one;
// its whole length when none does.
size_t LengthBefore(const char* text, const char* characters);

// 1 when one of `characters` stands in `text` as a character of its own.
inline int HoldsAnyOf(const char* text, const char* characters) {
    return text[LengthBefore(text, characters)] != '\0';
}

// The length of `text` without the run of `characters` it ends with, each
// a character of its own; its whole length when it ends with none.
size_t LengthWithoutTrailing(const char* text, const char* characters);

#endif  // BINIT_COMMON_PATH_TEXT_H
