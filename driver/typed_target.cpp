// The first argument compared with the command line as the user typed it.
#include "driver/typed_target.h"

#include <string.h>

#include <string>

#include "common/win32.h"

namespace {

// 1 when `typed` converts into the ANSI code page without a character
// lost or replaced by a look-alike, and gives exactly `argument`; 0 when
// it does not or the conversion fails.
int ConvertsExactlyTo(LPCWSTR typed, const char* argument) {
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, typed,
                                         -1, nullptr, 0, nullptr, &lossy);
    if (size <= 0) return 0;
    std::string converted(size, '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, typed, -1,
                            &converted[0], size, nullptr, &lossy) != size) {
        return 0;
    }
    return !lossy && strcmp(converted.c_str(), argument) == 0;
}

}  // namespace

int IsTargetAsTyped() {
    if (GetACP() == CP_UTF8) return 1;
    int count = 0;
    LPWSTR* typed = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!typed) return 0;
    const int same = count > 1 && ConvertsExactlyTo(typed[1], __argv[1]);
    LocalFree(typed);
    return same;
}
