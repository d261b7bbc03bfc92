// What a path and a name may be where the A functions take them: the path
// limit as the platform counts it, and the names a Win32 path cannot reach.
#ifndef BINIT_COMMON_PATH_RULES_H
#define BINIT_COMMON_PATH_RULES_H

#include <stddef.h>

struct PathRules {
    // The longest path, NUL included, counted as below.
    size_t limit;
    // 1: UTF-16 units of the ANSI text, as the A functions convert it;
    // 0: bytes.
    int limitInUtf16Units;
    // 1: a name ending in a dot or a space, or a reserved device name, is
    // one a Win32 path cannot reach.
    int win32Names;
    // 1: a listed name is the ANSI code page's form of the entry's own
    // name, which may have lost a character to a look-alike (best fit).
    int namesConverted = 0;
};

// The rules of the platform this build runs on.
PathRules PlatformPathRules();

// The length of `text` as `rules` count it, without the NUL. In UTF-16
// units a byte that is not part of a valid character counts as one unit,
// as the conversion makes it U+FFFD.
size_t PathLength(const char* text, const PathRules& rules);

// 1 when `name` (no separator in it) is CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM1 to COM9 or LPT1 to LPT9 (also with a superscript 1, 2 or 3
// as the ANSI code page writes it: 0xB9 in 1252, two bytes in UTF-8), in
// any case, alone or before an extension, with or without blanks before
// the extension: Win32 opens the device, not the file.
int IsReservedDeviceName(const char* name);

// 1 when a Win32 path that ends in `name` reaches another entry or none:
// the name ends in a dot or a space (the path loses them), or is a
// reserved device name. "." and ".." are not names and give 0 here.
int IsNameWin32CannotReach(const char* name);

#endif  // BINIT_COMMON_PATH_RULES_H
