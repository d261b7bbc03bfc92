// Fuzzes the walker over in-memory trees decoded from the input, against
// the fake. The visits must be exactly the post-order of the tree up to the
// first stop, every listing must be closed once, no link folder may be
// entered, and no path longer than the buffers may be reported.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/fake/fake_win32.h"
#include "walk/walk.h"

namespace {

struct Node {
    std::string path;
    bool folder = false;
    bool link = false;
    bool unreadable = false;    // its listing fails to open
    bool noDotEntries = false;  // listed like a volume's root
    int nextFailsAfter = -1;    // FindNextFileA fails after this many
    std::vector<size_t> children;
};

// Reads the input as a little program that builds a tree.
class Decoder {
  public:
    Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::string Name(Decoder* in) {
    static const char kLetters[] = "ab.-_ X%";
    const uint8_t shape = in->Byte();
    // Now and then a long name, so that deep paths reach MAX_PATH.
    const size_t length = shape & 0x80 ? 200 + shape % 56 : 1 + shape % 6;
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        name += kLetters[in->Byte() % (sizeof kLetters - 1)];
    }
    if (name == "." || name == "..") name += "x";
    return name;
}

struct Tree {
    std::vector<Node> nodes;
    std::vector<std::string> expected;  // the visits the walk must make
    bool stopped = false;
    size_t stopAt = 0;  // the visitor answers 0 at this visit (1-based)
};

// The reference walk: post-order, as the walker must visit, ending at the
// first stop of any kind (a failed opening or fetch, the visitor's 0), an
// entry past MAX_PATH left out. Returns false once stopped.
bool Expect(Tree* tree, size_t index) {
    const Node& node = tree->nodes[index];
    if (node.path.size() + 5 > MAX_PATH || node.unreadable) return false;
    // An empty listing without "." and ".." fails to open.
    if (node.noDotEntries && node.children.empty()) return false;
    std::vector<size_t> listed(node.children.begin(), node.children.end());
    bool listingFails = false;
    if (node.nextFailsAfter >= 0) {
        // ".." takes one of the fetches when it is listed; without the dot
        // entries the opening brings the first child. The failing fetch may
        // be the one that would have found the end: it fails all the same.
        const int seen = node.nextFailsAfter + (node.noDotEntries ? 1 : -1);
        if (seen <= static_cast<int>(listed.size())) {
            listed.resize(seen > 0 ? seen : 0);
            listingFails = true;
        }
    }
    for (size_t child : listed) {
        const Node& entry = tree->nodes[child];
        // Past the limit, a path or a folder's pattern: left out.
        if (entry.path.size() + 1 > MAX_PATH) continue;
        if (entry.folder && !entry.link) {
            if (entry.path.size() + 5 > MAX_PATH) continue;
            if (!Expect(tree, child)) return false;
        } else {
            tree->expected.push_back(entry.path);
            if (tree->expected.size() == tree->stopAt) return false;
        }
    }
    if (listingFails) return false;
    tree->expected.push_back(node.path);
    return tree->expected.size() != tree->stopAt;
}

struct Visits {
    std::vector<std::string> paths;
    size_t stopAt;
};

int Visit(const char* path, const WIN32_FIND_DATAA*, void* context) {
    Visits* visits = static_cast<Visits*>(context);
    visits->paths.push_back(path);
    return visits->paths.size() != visits->stopAt;
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Decoder in(data, size);
    Tree tree;
    tree.stopAt = in.Byte() % 64;  // 0: the visitor never stops
    Node top;
    top.path = "/T";
    top.folder = true;
    tree.nodes.push_back(top);
    std::vector<size_t> open = {0};
    while (in.More() && tree.nodes.size() < 400) {
        const uint8_t op = in.Byte();
        Node& parent = tree.nodes[open.back()];
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {  // an entry in the current folder
                Node node;
                node.path = parent.path + "/" + Name(&in);
                node.folder = op % 4 >= 2;
                node.link = op % 4 == 3;
                bool taken = false;
                for (size_t sibling : parent.children) {
                    taken = taken || tree.nodes[sibling].path == node.path;
                }
                if (taken || node.path.size() >= MAX_PATH + 300) break;
                parent.children.push_back(tree.nodes.size());
                tree.nodes.push_back(node);
                if (node.folder && op & 0x40)
                    open.push_back(tree.nodes.size() - 1);
                break;
            }
            case 4:  // back up one folder
                if (open.size() > 1) open.pop_back();
                break;
            case 5:
                parent.unreadable = op & 0x10;
                break;
            case 6:
                parent.noDotEntries = true;
                break;
            case 7:
                parent.nextFailsAfter = op >> 4;
                break;
            default:
                break;
        }
    }

    FakeReset();
    for (const Node& node : tree.nodes) {
        FakeAdd(node.path, (node.folder ? FILE_ATTRIBUTE_DIRECTORY : 0) |
                               (node.link ? FILE_ATTRIBUTE_REPARSE_POINT : 0));
    }
    for (const Node& node : tree.nodes) {
        if (node.noDotEntries) FakeOmitDotEntries(node.path);
    }
    for (const Node& node : tree.nodes) {
        if (node.unreadable) {
            FakeInjectFault(FakeFindFirstFile, 0, true, node.path);
            break;
        }
    }
    for (const Node& node : tree.nodes) {
        if (node.nextFailsAfter >= 0) {
            FakeInjectFault(FakeFindNextFile, node.nextFailsAfter, false,
                            node.path);
            break;
        }
    }
    // The fake arms one fault of each kind: the first of each counts.
    bool seenUnreadable = false, seenFailingNext = false;
    for (Node& node : tree.nodes) {
        node.unreadable = node.unreadable && !seenUnreadable;
        seenUnreadable = seenUnreadable || node.unreadable;
        if (seenFailingNext) node.nextFailsAfter = -1;
        seenFailingNext = seenFailingNext || node.nextFailsAfter >= 0;
    }

    const bool completes = Expect(&tree, 0);
    Visits visits = {{}, tree.stopAt};
    const int result = WalkDirectoryTree("/T", Visit, &visits);

    Check(visits.paths == tree.expected);
    Check((result != 0) == completes);
    const FakeHandles handles = FakeHandleCounts();
    Check(handles.opened == handles.closed);
    Check(handles.badCloses == 0 && handles.badUses == 0);
    for (const std::string& path : visits.paths) {
        Check(path.size() < MAX_PATH);
        for (const Node& node : tree.nodes) {
            // Nothing below a link is ever reported.
            if (node.link) {
                Check(path.compare(0, node.path.size() + 1, node.path + "/"));
            }
        }
    }
    return 0;
}
