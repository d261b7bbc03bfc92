// What a contract test needs from a Win32 layer's world: a fresh folder to
// build small trees in. The in-memory fake and the real Win32 each provide
// one, and the same contract cases run against both.
#ifndef BINIT_TESTS_CONTRACT_BACKEND_H
#define BINIT_TESTS_CONTRACT_BACKEND_H

#include <string>

// Starts over with a new empty folder and returns its absolute path.
std::string ContractFreshRoot();
void ContractAddFolder(const std::string& path);
void ContractAddFile(const std::string& path);
// Makes a link at `path` to a folder outside the root. Returns false, with
// `why` set, where this system makes no such link.
bool ContractAddFolderLink(const std::string& path, std::string* why);
// The folder outside the root that ContractAddFolderLink's links lead to.
std::string ContractLinkTarget();
void ContractSetCurrentFolder(const std::string& path);
// Wine's version where the cases run under Wine, otherwise nullptr: the
// cases that Wine is known to answer otherwise than Windows name it.
const char* ContractWineVersion();

#endif  // BINIT_TESTS_CONTRACT_BACKEND_H
