// What a contract test needs from a Win32 layer's world: a fresh folder to
// build small trees in. The fake and the POSIX layer each provide one, and
// the same contract cases run against both.
#ifndef BINIT_TESTS_CONTRACT_BACKEND_H
#define BINIT_TESTS_CONTRACT_BACKEND_H

#include <string>

// Starts over with a new empty folder and returns its absolute path.
std::string ContractFreshRoot();
void ContractAddFolder(const std::string& path);
void ContractAddFile(const std::string& path);
// A link at `path` to a folder outside the root.
void ContractAddFolderLink(const std::string& path);
void ContractSetCurrentFolder(const std::string& path);

#endif  // BINIT_TESTS_CONTRACT_BACKEND_H
