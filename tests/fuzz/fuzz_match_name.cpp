// Fuzzes the Windows-style name matcher against a plain reference: a table
// of which pattern prefixes match which name prefixes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/match/match_name.h"

namespace {

// `*` any run, `?` any one character, else the character itself.
bool Glob(const std::string& pattern, const std::string& name) {
    const size_t p = pattern.size(), n = name.size();
    std::vector<std::vector<bool>> match(p + 1, std::vector<bool>(n + 1));
    match[0][0] = true;
    for (size_t i = 1; i <= p; ++i) {
        for (size_t j = 0; j <= n; ++j) {
            const char c = pattern[i - 1];
            if (c == '*') {
                match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
            } else if (j > 0) {
                match[i][j] =
                    match[i - 1][j - 1] && (c == '?' || c == name[j - 1]);
            }
        }
    }
    return match[p][n];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pattern, a NUL, the name; neither longer than a file name.
    const char* text = reinterpret_cast<const char*>(data);
    const size_t split = strnlen(text, size);
    const std::string pattern(text, split);
    const std::string name(
        split < size ? text + split + 1 : "",
        split < size ? strnlen(text + split + 1, size - split - 1) : 0);
    if (pattern.size() > 255 || name.size() > 255) return 0;
    const bool expected =
        Glob(pattern, name) ||
        (name.find('.') == std::string::npos && Glob(pattern, name + "."));
    if ((MatchFileName(pattern.c_str(), name.c_str()) != 0) != expected) {
        abort();
    }
    return 0;
}
