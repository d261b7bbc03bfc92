// The freedesktop.org Trash as one request: a post-order list of entries,
// each folder after everything in it, emptied into the trash with whole
// folders moved as one entry wherever nothing in them must stay. This is
// what the POSIX layer's SHFileOperationA hands its list to.
#ifndef BINIT_PLATFORM_POSIX_TRASH_TRASH_H
#define BINIT_PLATFORM_POSIX_TRASH_TRASH_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Which file a path led to: its device and inode.
typedef std::pair<dev_t, ino_t> FileId;

struct FileIdHash {
    size_t operator()(const FileId& id) const {
        return std::hash<unsigned long long>()(
            static_cast<unsigned long long>(id.first) * 1000003u ^ id.second);
    }
};

// What the folder listings of one walk saw, each path spelt as the walk
// spells it: the request empties the folders that were listed, and keeps
// what the listings knew must stay.
struct ListingSeen {
    std::string root;  // the first folder listed: the walk's own
    std::unordered_map<std::string, FileId> folders;  // every folder listed
    std::unordered_set<std::string> mountRoots;       // entries that are mounts
    std::unordered_set<std::string> trashes;  // entries that are trashes
    size_t unlisted = 0;                      // folders whose listing failed
};

// The trash folders a listing must show empty, for the current user and
// environment: the home trash (a link to a folder of the user's counts),
// and which folder holds it.
struct TrashPlaces {
    uid_t uid = 0;
    std::string homeTrash;  // $XDG_DATA_HOME/Trash
    int dataHomeKnown = 0;
    FileId dataHome;  // the folder that holds the home trash
    std::unordered_set<FileId, FileIdHash> trashes;  // home trash, if any
};

// Finds the places for the current user. Never fails: what does not exist
// is left out.
TrashPlaces FindTrashPlaces();

// Where the folder open as `fd` stands to the trash folders of `places`
// and of the volumes above it: 1 when it is one of them, 2 when it lies
// inside one, 0 otherwise (and when it cannot be told).
int TrashRelation(int fd, const TrashPlaces& places);

// 1 when the entry `name` of a volume's top folder is one of that volume's
// trash folders for `uid`: ".Trash" (every user's, shared) or ".Trash-UID".
int IsVolumeTrashName(const char* name, uid_t uid);

struct TrashJob {
    const char* from = nullptr;         // the double-NUL list, in post-order
    std::string root;                   // the folder every entry lies below
    const ListingSeen* seen = nullptr;  // what the walk's listings saw
    int dryRun = 0;   // print what would go, one path a line; move nothing
    int verbose = 0;  // name on standard output each entry that went
};

struct TrashResult {
    size_t requested = 0;      // entries in the list
    size_t went = 0;           // entries now in the trash, those inside
                               // folders that went whole included
    int stoppedBy = 0;         // the signal that stopped the request, or 0
    int refused = 0;           // an entry could not go, or something stayed
    size_t mountsInTrash = 0;  // mounts found below a trash folder the
                               // request used, when it ended
};

// Empties the list of `job` into the trash, telling the user on standard
// error what stays and why, and once at the end how many went and how many
// stay when anything stayed. SIGINT, SIGTERM and SIGHUP during the request
// finish the entry in hand, then stop it. A mount found below a trash
// folder the request used, when it ends, is named as a danger. Fills
// `result`; returns 1 when every entry went and no trash holds a mount.
int RunTrashJob(const TrashJob& job, TrashResult* result);

// Asks the request in progress, from any thread, to stop after the entry
// in hand as if `signal` had been received; `stoppedBy` then names it.
// Outside a request it has no effect: the next one starts unstopped.
void RequestStop(int signal);

#endif  // BINIT_PLATFORM_POSIX_TRASH_TRASH_H
