// The trash folders of one request: the home trash and the volumes'
// trashes, made ready when first used, and every folder known to be a
// trash or to hold one.
#ifndef BINIT_UNIX_TRASH_TRASH_DIR_H
#define BINIT_UNIX_TRASH_TRASH_DIR_H

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "unix/trash/mounts.h"
#include "unix/trash/trash.h"

// One trash folder, ready to take entries, or why it cannot.
struct TrashDir {
    int opened = 0;  // the attempt to make it ready was made
    int usable = 0;
    std::string reason;  // when not usable
    std::string path;    // its folder, holding files/ and info/
    std::string topdir;  // a volume's top folder; empty for the home trash
    int filesFd = -1;
    int infoFd = -1;
    int durable = 1;  // info files synced before their entries move
    std::atomic<size_t> moved{
        0};  // entries renamed into files/, to sync at the end
    // For each name found taken, where the search for a free one goes on.
    // Names that were free at once are not kept.
    // Threads moving entries into one trash share it.
    std::unordered_map<std::string, unsigned> nextAttempt;
    std::mutex namesLock;
};

// The trash folders of one request and what it knows about them.
struct TrashSet {
    uid_t uid = 0;
    uid_t euid = 0;
    std::string homeTrash;
    // The home trash was there when the set began, as the folder homeId,
    // and the folders holding it are recorded: it is opened without
    // making its path again, nor recording it again.
    int homeFound = 0;
    FileId homeId;
    int homeMountKnown = 0;
    uint64_t homeMount = 0;
    dev_t homeDevice = 0;  // with homeMount: where a rename reaches it
    // Why the home trash (or the nearest folder of its path) could not be
    // looked at, or empty: no entry may then go to a volume's trash in its
    // place.
    std::string homeUnknown;
    // Why no entry may move at all, or empty: the home is not there, or
    // root would use (or make) the trash of another user's home.
    std::string refusal;
    TrashDir home;
    // By mount ID and device: a btrfs subvolume is a device of its own
    // within its mount, and gets the trash at its own top.
    std::map<std::pair<uint64_t, dev_t>, TrashDir> volumes;
    std::vector<Mount> mounts;
    int mountTableFd = -1;  // watched for mounts made during the request
    // Every trash folder known, and every folder that holds one, by the
    // file it is, whatever path leads there.
    std::set<FileId> trashes;
    std::set<FileId> holding;
    // The volumes' top folders whose trash folders are recorded.
    std::set<FileId> recordedTops;
    // 0 only when the benchmark's BINIT_BENCH_NO_SYNC=1 was set when the
    // request began: nothing is synced, to measure what syncing costs.
    int durable = 1;
};

// Sets up `set` for the current user and environment: mounts read, the
// home trash's mount found, the home trash and the folders holding it (or
// the folders where it will be made) recorded. Makes nothing; where no
// request may run, its refusal says why.
void BeginTrashSet(TrashSet* set);

// Records the folder at `path` as a trash folder, and the folders holding
// it; a link as the last component is followed only with `follow`. Does
// nothing when there is no folder there.
void RecordTrash(TrashSet* set, const std::string& path, int follow);

// The trash for entries of a folder on mount `mount` and `device`: the
// home trash when a rename can reach it from there, else the trash at
// `topdir`, the top of that device within that mount. Made ready on first
// use. Returns a record whose usable is 0, with the reason, when there is
// none this user may use.
TrashDir* TrashFor(TrashSet* set, uint64_t mount, dev_t device,
                   const std::string& topdir);

// Where a folder stands to the trash folders of `set` and of the volumes
// above it: 1 when it is one of them, 2 when it lies inside one, 0
// otherwise (and when it cannot be told). `below` holds the identities of
// the folder and of those above it on the way to the folder open as `fd`,
// found by a climb already made (none of them the top of a mount): empty
// when `fd` is the folder itself.
int TrashRelation(int fd, const TrashSet& set,
                  const std::vector<FileId>& below = {});

// The name of the user `uid`, or its number where it has none.
std::string UserName(uid_t uid);

// Closes what `set` holds open.
void EndTrashSet(TrashSet* set);

#endif  // BINIT_UNIX_TRASH_TRASH_DIR_H
