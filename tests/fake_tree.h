// Small trees for the fake, written as paths under the fixture's root.
#ifndef BINIT_TESTS_FAKE_TREE_H
#define BINIT_TESTS_FAKE_TREE_H

#include <string>
#include <vector>

// The folder every test tree lives in.
inline const std::string kRoot = "/w";

// `relative` under kRoot: W("T/a") is "/w/T/a".
std::string W(const std::string& relative);

// Adds each entry to the fake in the order given, which is the order the
// folders list them in. A trailing "/" makes an entry a folder: {"T/",
// "T/a", "T/S/", "T/S/b"}.
void MakeTree(const std::vector<std::string>& entries);

// `paths` with kRoot and its separator taken off the front of each. A path
// outside kRoot, a relative one too, comes back marked "(outside /w) ",
// so that it never equals the relative form of a full path.
std::vector<std::string> Relative(const std::vector<std::string>& paths);

#endif  // BINIT_TESTS_FAKE_TREE_H
