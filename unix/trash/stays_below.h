// What must stay below the target, by its path from the target: every
// mount point strictly inside it, and what a mount uses that lies strictly
// inside it: the source of a bind mount, which the mount would go on
// showing from inside the trash, the layers of an overlay, which it goes
// on writing to, and the backing file of a loop device. Rebuilt from the
// mount table each time it is read.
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
    // `backing` holds the backing file of each loop device.
    void Place(const std::vector<Mount>& mounts, const std::string& root,
               int rootMountKnown, uint64_t rootMount,
               const std::vector<std::string>& backing);

    // Why the target itself must not be emptied (it is an overlay's layer,
    // or lies inside one), or empty.
    const std::string& TargetStays() const { return targetStays_; }

    // Records `rel` as a mount point, found by looking where the mount
    // table cannot be read.
    void AddMountPoint(const std::string& rel);

    // What it says of the entry at `rel`: why it must stay itself, in
    // `at`, or why it holds such an entry, in `below`; 0 when neither.
    int Of(const std::string& rel, std::string* at, std::string* below) const;

  private:
    enum Kind { kMountPoint, kBindSource, kLayer, kBacking };
    struct Stay {
        std::string reason;
        Kind kind = kBindSource;
    };
    // Records `path` (a full path) as what a mount uses, unless something
    // else was recorded there.
    void AddUsed(const std::string& root, const std::string& path, Kind kind,
                 const std::string& reason);
    // Records the layers of the overlay `mount`.
    void AddLayers(const std::string& root, const Mount& mount);
    std::map<std::string, Stay> stays_;
    std::string targetStays_;
};

#endif  // BINIT_UNIX_TRASH_STAYS_BELOW_H
