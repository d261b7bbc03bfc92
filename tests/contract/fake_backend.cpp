// The contract's world on the in-memory fake: trees built in its map.
#include "platform/fake/fake_win32.h"
#include "tests/contract/backend.h"

std::string ContractFreshRoot() {
    FakeReset();
    FakeAddFolder("/contract");
    return "/contract";
}

void ContractAddFolder(const std::string& path) {
    FakeAddFolder(path);
}

void ContractAddFile(const std::string& path) {
    FakeAddFile(path);
}

bool ContractAddFolderLink(const std::string& path, std::string*) {
    FakeAddFolder(ContractLinkTarget());
    FakeAddLink(path, ContractLinkTarget());
    return true;
}

std::string ContractLinkTarget() {
    return "/outside";
}

void ContractSetCurrentFolder(const std::string& path) {
    FakeSetCurrentFolder(path);
}

const char* ContractWineVersion() {
    return nullptr;
}
