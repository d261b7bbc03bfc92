// File-name patterns as Windows matches them, for the layers that stand in
// for Windows' FindFirstFileA.
#ifndef BINIT_PLATFORM_MATCH_MATCH_NAME_H
#define BINIT_PLATFORM_MATCH_MATCH_NAME_H

// 1 when `name` matches `pattern`, else 0. `*` matches any run of
// characters, `?` any one character, everything else only itself, case
// included. As on Windows, a name without a dot also matches as if it ended
// in one, so "*.*" matches every name and "a.*" matches "a".
int MatchFileName(const char* pattern, const char* name);

#endif  // BINIT_PLATFORM_MATCH_MATCH_NAME_H
