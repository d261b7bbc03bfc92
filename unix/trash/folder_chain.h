// The folders open on the way down from the target: each reached from its
// parent's descriptor without following a link, and checked to be the
// folder that was listed. Only the deepest levels stay open; those above
// are reached again through "..", or from the target, on the way back.
#ifndef BINIT_UNIX_TRASH_FOLDER_CHAIN_H
#define BINIT_UNIX_TRASH_FOLDER_CHAIN_H

#include <stddef.h>

#include <string>
#include <vector>

#include "unix/trash/trash.h"

// One folder of the chain: its descriptor while it is open (-1 when not),
// its path below the target (empty for the target), and the file it is.
struct ChainLink {
    int fd = -1;
    std::string rel;
    FileId id;
};

// Folders open at once on the way down, at most, by default.
const size_t kKeptLevels = 256;

class FolderChain {
  public:
    // Starts the chain at the target, open as `root->fd`.
    void Start(ChainLink* root) { links_.assign(1, root); }
    // Keeps at most `levels` (2 or more) folders open.
    void KeepLevels(size_t levels) { keptLevels_ = levels; }
    size_t Size() const { return links_.size(); }
    ChainLink* Back() const { return links_.back(); }

    // Opens the child `name` of the folder at the chain's end as `child`,
    // checking it is the folder `expected`, and puts it at the chain's
    // end; a folder further up is closed when too many are open. Returns 0
    // with the reason when it cannot be opened or is another folder now.
    int Descend(const char* name, const FileId& expected, ChainLink* child,
                std::string* why);

    // Takes the folder at the chain's end off it, closing it, with its
    // parent open again. Returns 0 when the parent cannot be reached as
    // the folder it was: it moved while the request ran.
    int Ascend();

  private:
    std::vector<ChainLink*> links_;
    size_t keptLevels_ = kKeptLevels;
};

#endif  // BINIT_UNIX_TRASH_FOLDER_CHAIN_H
