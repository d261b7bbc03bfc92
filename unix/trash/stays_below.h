// What must stay below the target, by its path from the target: every
// mount point strictly inside it, and the source of every bind mount that
// lies strictly inside it, which the mount would go on showing from
// inside the trash. Rebuilt from the mount table each time it is read.
#ifndef BINIT_UNIX_TRASH_STAYS_BELOW_H
#define BINIT_UNIX_TRASH_STAYS_BELOW_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "unix/trash/mounts.h"

class StaysBelow {
  public:
    // Rebuilds what stays below the target at `root` (its full path) from
    // `mounts`; `rootMount` is the target's own mount where `rootMountKnown`.
    void Place(const std::vector<Mount>& mounts, const std::string& root,
               int rootMountKnown, uint64_t rootMount);

    // Records `rel` as a mount point, found by looking where the mount
    // table cannot be read.
    void AddMountPoint(const std::string& rel);

    // What it says of the entry at `rel`: why it must stay itself, in
    // `at`, or why it holds such an entry, in `below`; 0 when neither.
    int Of(const std::string& rel, std::string* at, std::string* below) const;

  private:
    struct Stay {
        std::string reason;
        int mountPoint = 0;  // else the source of a bind mount
    };
    std::map<std::string, Stay> stays_;
};

#endif  // BINIT_UNIX_TRASH_STAYS_BELOW_H
