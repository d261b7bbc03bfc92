// Small trees for the fake, written as paths under the fixture's root.
#include "tests/fake_tree.h"

#include "platform/fake/fake_win32.h"

std::string W(const std::string& relative) {
    return kRoot + "/" + relative;
}

void MakeTree(const std::vector<std::string>& entries) {
    FakeAddFolder(kRoot);
    for (const std::string& entry : entries) {
        if (!entry.empty() && entry.back() == '/') {
            FakeAddFolder(W(entry.substr(0, entry.size() - 1)));
        } else {
            FakeAddFile(W(entry));
        }
    }
}

std::vector<std::string> Relative(const std::vector<std::string>& paths) {
    std::vector<std::string> relative;
    for (const std::string& path : paths) {
        relative.push_back(path.compare(0, kRoot.size() + 1, kRoot + "/") == 0
                               ? path.substr(kRoot.size() + 1)
                               : "(outside " + kRoot + ") " + path);
    }
    return relative;
}
