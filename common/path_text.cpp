// Path text read character by character, in the ANSI code page's own steps.
#include "common/path_text.h"

#include <string.h>

#include "common/win32.h"

namespace {

// The byte after the character that starts at `text`. A lead byte with
// no second byte is a character of one byte. Every double-byte code page
// has its lead bytes above 0x80, so ASCII is never asked about.
const char* NextCharacter(const char* text) {
    const BYTE first = static_cast<BYTE>(*text);
    if (first > 0x80 && IsDBCSLeadByte(first) && text[1] != '\0') {
        return text + 2;
    }
    return text + 1;
}

int IsOneOf(char c, const char* characters) {
    return c != '\0' && strchr(characters, c) != nullptr;
}

}  // namespace

size_t LengthBefore(const char* text, const char* characters) {
    const char* at = text;
    while (*at && !IsOneOf(*at, characters)) at = NextCharacter(at);
    return at - text;
}

size_t LengthWithoutTrailing(const char* text, const char* characters) {
    size_t kept = 0;
    for (const char* at = text; *at;) {
        const char* next = NextCharacter(at);
        if (!IsOneOf(*at, characters)) kept = next - text;
        at = next;
    }
    return kept;
}
