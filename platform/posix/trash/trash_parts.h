// What the files of the trash library share with each other: the mounts,
// the trash folders of one request, and moving one entry. Only the trash
// library and its tests include this.
#ifndef BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H
#define BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posix/trash/trash.h"

struct FileIdHash {
    size_t operator()(const FileId& id) const {
        return std::hash<unsigned long long>()(
            static_cast<unsigned long long>(id.first) * 1000003u ^ id.second);
    }
};

// One mount of /proc/self/mountinfo.
struct Mount {
    uint64_t id = 0;
    std::string device;  // "MAJOR:MINOR" of the file system
    std::string root;    // the folder of that file system mounted here
    std::string path;    // where it is mounted, as this process sees it
};

// /proc/self/mountinfo opened for reading and watching, or -1.
int OpenMountTable();

// Every mount, read from the table open as `fd` into `mounts`. Returns 0,
// `mounts` untouched, when it cannot be read.
int ReadMountsFrom(int fd, std::vector<Mount>* mounts);

// 1 when the table open as `fd` says a mount was made or gone since it
// was opened or last asked; one poll, no reading. 0 when it cannot tell.
int MountTableChanged(int fd);

// A mount point field of mountinfo with its octal escapes ("\040") undone.
std::string DecodeMountPath(const std::string& field);

// The mount that `path` (links resolved) lies on: the longest mount point
// that holds it. Returns 0 when none does.
int MountHolding(const std::vector<Mount>& mounts, const std::string& path,
                 uint64_t* id);

// The mount ID of the folder open as `fd`, from statx, or from `resolved`
// (its path, links resolved) and `mounts` where statx does not give one.
// Returns 0 when neither can tell.
int MountIdOf(int fd, const std::string& resolved,
              const std::vector<Mount>& mounts, uint64_t* id);

// One trash folder, ready to take entries, or why it cannot.
struct TrashDir {
    int opened = 0;  // the attempt to make it ready was made
    int usable = 0;
    std::string reason;  // when not usable
    std::string path;    // its folder, holding files/ and info/
    std::string topdir;  // a volume's top folder; empty for the home trash
    int filesFd = -1;
    int infoFd = -1;
    // For each name found taken, where the search for a free one goes on.
    // Names that were free at once are not kept.
    // Threads moving entries into one trash share it.
    std::unordered_map<std::string, unsigned> nextAttempt;
    std::mutex namesLock;
};

// The trash folders of one request and what it knows about them.
struct TrashSet {
    uid_t uid = 0;
    std::string homeTrash;
    int homeMountKnown = 0;
    uint64_t homeMount = 0;
    dev_t homeDevice = 0;  // with homeMount: where a rename reaches it
    // Why the home trash (or the nearest folder of its path) could not be
    // looked at, or empty: no entry may then go to a volume's trash in its
    // place.
    std::string homeUnknown;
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
};

// Sets up `set` for the current user and environment: mounts read, the
// home trash's mount found, the home trash and the folders holding it (or
// the folders where it will be made) recorded.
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

// 1 when the entry `name` of a volume's top folder is one of that volume's
// trash folders for `uid`: ".Trash" (every user's, shared) or ".Trash-UID".
int IsVolumeTrashName(const char* name, uid_t uid);

// Where the folder open as `fd` stands to the trash folders of `set` and
// of the volumes above it: 1 when it is one of them, 2 when it lies inside
// one, 0 otherwise (and when it cannot be told).
int TrashRelation(int fd, const TrashSet& set);

// Closes what `set` holds open.
void EndTrashSet(TrashSet* set);

// The file the folder open as `fd` is and each folder above it, through
// "..", up to the root, with `atFolder` (when given) called on each folder
// open on the way. Empty when `fd` cannot be looked at.
std::vector<FileId> ClimbToRoot(
    int fd, const std::function<void(int folder)>& atFolder = nullptr);

// Moves the entry `name` of the folder open as `folderFd` into `trash`,
// recorded as coming from `original`, deleted at `date`: the info file is
// written first, then the entry renamed without replacing anything. Returns
// 1 when it is there with its info file, under the name `movedAs` in
// files/. Returns 0, the entry in place and no info file of it left, with
// `error` (the rename's errno, or 0 when the info file failed) and the
// reason in the user's words.
int MoveToTrash(TrashDir* trash, int folderFd, const std::string& name,
                const std::string& original, const std::string& date,
                int* error, std::string* reason, std::string* movedAs);

// Puts the entry `movedAs` of `trash` back as `name` in `folderFd`, where
// MoveToTrash took it from, and removes its info file. Returns 0, both
// left as they are, when the rename back fails.
int MoveBack(TrashDir* trash, const std::string& movedAs, int folderFd,
             const std::string& name);

// Whether a stop was asked for by a signal since BeginStopSignals, and
// which: 0 for none.
int StopRequested();

// Catches SIGINT, SIGTERM and SIGHUP for the request, remembering what was
// there; EndStopSignals puts that back. A signal that was ignored when the
// request began (nohup) stays ignored.
void BeginStopSignals();
void EndStopSignals();

#endif  // BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H
