// The contract's world on the POSIX layer: trees built in a real temporary
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "tests/contract/backend.h"
#include "tests/posix/temp_folder.h"

namespace {

std::unique_ptr<TempFolder> root;

}  // namespace

std::string ContractFreshRoot() {
    root.reset();
    root.reset(new TempFolder);
    MakeFolder(*root / "root");
    return *root / "root";
}

void ContractAddFolder(const std::string& path) {
    MakeFolder(path);
}

void ContractAddFile(const std::string& path) {
    MakeFile(path);
}

void ContractAddFolderLink(const std::string& path) {
    MakeFolder(*root / "outside");
    MakeLink(*root / "outside", path);
}

void ContractSetCurrentFolder(const std::string& path) {
    ASSERT_EQ(chdir(path.c_str()), 0);
}
