// One request's state: the folder tree as planned, the chain of folders
// open on the way down, what must stay below the target, the trashes, the
// counts and the progress. Emptying owns one, and shares with the other
// runs of its command a TrashRequest's: the trashes, the mount table, the
// file limit and the info files written ahead. The plan and the run of its
// folders work on them, each from its own file.
#ifndef BINIT_UNIX_TRASH_REQUEST_H
#define BINIT_UNIX_TRASH_REQUEST_H

#include <stddef.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "unix/say/report.h"
#include "unix/trash/decision.h"
#include "unix/trash/folder_chain.h"
#include "unix/trash/folder_listing.h"
#include "unix/trash/hidden_trash.h"
#include "unix/trash/stays_below.h"
#include "unix/trash/trash.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"
#include "unix/trash/trash_text.h"

// One folder of the plan: its entries, read once, and what becomes of
// each that does not simply go whole.
struct Folder : ChainLink {
    uint64_t mount = 0;
    int mountKnown = 0;
    Listing listing;
    TrashDir* trash = nullptr;  // where its entries go, once known
    std::string trashWhy;       // why they cannot go, once known
    std::unordered_map<size_t, Decision> decision;
    std::unordered_map<size_t, std::unique_ptr<Folder>> children;
    int planned = 0;
};

// What one look at an entry found.
struct About {
    mode_t mode = 0;
    FileId id;
    uint64_t mount = 0;
    int mountKnown = 0;
    int mountRoot = -1;  // -1: not known
};

// How many threads move a folder's entries (0: as many as the machine
// takes, not asked yet), from how many entries on.
struct PoolSize {
    unsigned threads = 0;
    size_t threshold = 0;
};

// Whose entry an info file written ahead is: the entry at `index` of the
// target of the run `owner` (null once taken or removed).
struct AheadMove {
    const Emptying::State* owner = nullptr;
    size_t index = 0;
};

struct TrashRequest::Shared {
    TrashSet trashes;
    int trashesBegun = 0;
    // How many times the mount table was read: a run whose stays were
    // placed from an older reading places them again.
    uint64_t mountReadings = 0;
    int limitWidened = 0;  // savedLimit is restored at the end
    struct rlimit savedLimit;
    size_t keptLevels = 0;                   // 0: the chain's own default
    std::vector<Emptying::State*> expected;  // runs to come, in order
    std::vector<AheadMove> ahead;            // written ahead, in order
    std::vector<PendingMove> aheadMoves;     // theirs, made durable at once
    // The moment the request began to move entries, which every entry of
    // it carries, whichever folder and thread moves it.
    DeletionDate date;
    int finished = 0;
};

struct Emptying::State {
    std::string folder;  // as typed
    EmptyOptions options;
    std::string shown;  // the target's full path, links resolved
    TrashRequest::Shared* shared = nullptr;
    TrashSet* trashes = nullptr;  // the shared request's
    uint64_t placedAt = 0;        // the mount reading the stays come from
    int noStatx = 0;              // statx is missing or refused: fstatat serves
    int mountsKnown = 0;          // the mount table could be read
    int atVolumeTop = 0;          // the target is the top folder of its volume
    StaysBelow staysBelow;
    Folder root;
    EmptyCounts counts;
    Progress progress;
    FolderChain chain;
    std::map<std::pair<uint64_t, dev_t>, std::string> topdirs;
    std::map<std::string, FileId> topdirIds;  // each top folder found
    // The climb from the target to the top of its volume: each folder's
    // identity, and the top kept open (-1: the target is its own top),
    // for the climb on to the root.
    std::vector<FileId> targetClimb;
    int targetTopFd = -1;
    int staysReported = 0;
    int failed = 0;      // something stayed that fails the run
    int ownRequest = 0;  // the request is this run's alone: Run ends it
    PoolSize poolSize;
    VolumeTrashesUsed volumesUsed;  // for the notice of trashes not shown
    uid_t euid = 0;                 // the request's, once its trashes are found
};

typedef Emptying::State State;

FileId IdOf(const struct stat& about);

// `name` below the folder `rel` of the target.
std::string Below(const std::string& rel, const char* name);

// The full path of `rel` below the target, as messages show it.
std::string Shown(const State* state, const std::string& rel);

// Looks at `name` in `fd` (empty: `fd` itself) without following a link,
// with statx while it serves and fstatat after. Returns 0 with errno set.
int Look(State* state, int fd, const char* name, About* about);

// 1 when what `about` found is a mount point below `folder`: statx says
// so, or its mount is another than its folder's.
int IsMountPoint(const About& about, const Folder& folder);

// The full path of the file open as `fd`, from /proc; empty when it
// cannot be told.
std::string PathOfDescriptor(int fd);

// The full path of the folder open as `fd`, found by climbing through ".."
// and finding each folder's name in its parent, for paths too long for
// /proc to tell. Empty when a folder on the way cannot be read.
std::string PathByClimbing(int fd);

// lstat of `path`, however long: a path longer than PATH_MAX is taken one
// folder at a time. Returns 0 with errno set.
int LookAtPath(const std::string& path, struct stat* about);

// Says what `decision` keeps of the entry `rel` (a stay, or a refused
// move), unless it was said, and records whether the run fails for it.
void SayDecision(State* state, const std::string& rel, Decision* decision);

// Rebuilds what must stay below the target from the mount table last read.
void PlaceMounts(State* state);

// Reads the mount table again when it says the mounts changed since it was
// last read, and places the stays again when the table was read since they
// were placed (by this run or another). Returns 1 when they were placed
// again; one poll when nothing changed.
int MountsChanged(State* state);

// Reads the mount table again, changed or not: a rename moves the mounts
// below it without a change the table's poll reports.
void ReadMountsAgain(State* state);

#endif  // BINIT_UNIX_TRASH_REQUEST_H
