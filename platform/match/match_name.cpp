// Windows-style file-name matching, shared by the layers that list folders
// without Windows. Pure string work: no system calls here.
#include "platform/match/match_name.h"

#include <string.h>

namespace {

// Matches `name` (with an extra '.' after it when `addDot`) against
// `pattern`. A `*` that fails is retried one character further on; only
// the latest `*` needs retrying, which keeps the cost linear in practice.
int MatchWithDot(const char* pattern, const char* name, int addDot) {
    const size_t length = strlen(name) + (addDot ? 1 : 0);
    auto at = [&](size_t i) { return name[i] ? name[i] : '.'; };
    const char* star = nullptr;
    size_t starName = 0;
    size_t i = 0;
    while (i < length) {
        if (*pattern == '*') {
            star = pattern++;
            starName = i;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == at(i))) {
            ++pattern;
            ++i;
        } else if (star) {
            pattern = star + 1;
            i = ++starName;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

}  // namespace

int MatchFileName(const char* pattern, const char* name) {
    if (MatchWithDot(pattern, name, 0)) return 1;
    return strchr(name, '.') == nullptr && MatchWithDot(pattern, name, 1);
}
