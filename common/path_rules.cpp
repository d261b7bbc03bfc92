// Path lengths as the A functions count them, and the names Win32 paths
// cannot reach.
#include "common/path_rules.h"

#include <string.h>

#include "common/path_text.h"
#include "common/win32.h"

PathRules PlatformPathRules() {
    return PathRules{MAX_PATH, PathLimitInUtf16Units, Win32NameRules,
                     PathLimitInUtf16Units};
}

namespace {

// The UTF-16 units of the UTF-8 sequence at `at`, and its length in
// `*bytes`; a byte that starts no valid sequence is one unit of one byte.
size_t Utf8Units(const unsigned char* at, size_t* bytes) {
    *bytes = 1;
    const unsigned char lead = at[0];
    size_t length = 0;
    unsigned int low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong form
        if (lead == 0xED) high = 0x9F;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 1;
    }
    if (at[1] < low || at[1] > high) return 1;
    for (size_t i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF) return 1;
    }
    *bytes = length;
    return length == 4 ? 2 : 1;
}

// 1 when the `length` bytes at `text` are the superscript one, two or three
// (U+00B9, U+00B2, U+00B3) as the ANSI code page writes it; never where
// the code page has no such character.
int IsSuperscriptDigit(const char* text, size_t length) {
    const int utf8 = GetACP() == CP_UTF8;
    static const WCHAR kSuperscripts[] = {0xB9, 0xB2, 0xB3};
    for (const WCHAR superscript : kSuperscripts) {
        char bytes[8];
        BOOL lossy = FALSE;
        // UTF-8 holds every character and takes no flags.
        const int size = WideCharToMultiByte(
            CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, &superscript, 1, bytes,
            sizeof bytes, nullptr, utf8 ? nullptr : &lossy);
        if (size > 0 && !lossy && static_cast<size_t>(size) == length &&
            memcmp(bytes, text, length) == 0) {
            return 1;
        }
    }
    return 0;
}

int EqualsIgnoringCase(const char* text, size_t length, const char* upper) {
    if (strlen(upper) != length) return 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return 0;
    }
    return 1;
}

}  // namespace

size_t PathLength(const char* text, const PathRules& rules) {
    if (!rules.limitInUtf16Units) return strlen(text);
    size_t units = 0;
    if (GetACP() == CP_UTF8) {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
        while (*at) {
            size_t bytes = 0;
            units += Utf8Units(at, &bytes);
            at += bytes;
        }
        return units;
    }
    // A double-byte character is one unit, as is every single byte.
    for (const char* at = text; *at; ++units) {
        const BYTE first = static_cast<BYTE>(*at);
        at += first > 0x80 && IsDBCSLeadByte(first) && at[1] != '\0' ? 2 : 1;
    }
    return units;
}

int IsReservedDeviceName(const char* name) {
    // The device is read from the name up to its first dot, blanks before
    // the dot ignored: "nul.txt", "NUL .txt" and "Com1.tar.gz" are devices.
    size_t base = strcspn(name, ".");
    while (base > 0 && name[base - 1] == ' ') --base;
    static const char* const kDevices[] = {"CON", "PRN",    "AUX",
                                           "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (EqualsIgnoringCase(name, base, device)) return 1;
    }
    if (base < 4) return 0;
    if (!EqualsIgnoringCase(name, 3, "COM") &&
        !EqualsIgnoringCase(name, 3, "LPT")) {
        return 0;
    }
    const char* number = name + 3;
    const size_t numberLength = base - 3;
    if (numberLength == 1 && number[0] >= '1' && number[0] <= '9') return 1;
    // A superscript is a byte of its own in a single-byte code page.
    return static_cast<BYTE>(number[0]) >= 0x80 &&
           IsSuperscriptDigit(number, numberLength);
}

int IsNameWin32CannotReach(const char* name) {
    if (name[0] == '.' &&
        (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        return 0;
    }
    const size_t length = strlen(name);
    if (LengthWithoutTrailing(name, ". ") != length) return 1;
    return IsReservedDeviceName(name);
}
