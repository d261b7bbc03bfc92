// What the files of the trash library share with each other: the mounts,
// the trash folders of one request, and moving one entry. Only the trash
// library and its tests include this.
#ifndef BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H
#define BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
    // 0 only when the benchmark's BINIT_BENCH_NO_SYNC=1 was set when the
    // request began: nothing is synced, to measure what syncing costs.
    int durable = 1;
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

// One entry on its way into a trash folder: its info file created under a
// free name and written, the entry itself not yet moved. Moving is three
// steps so that a request can make the info files of many entries durable
// at once, before any of those entries moves:
//   PrepareMove each entry of a batch;
//   MakeInfoDurable on the batch (one syncfs for each trash in it);
//   CommitMove each whose `durable` is set, AbandonMove the others.
// A pending move that is neither committed nor abandoned leaves an info
// file that refers to nothing: the driver must do one or the other.
struct PendingMove {
    TrashDir* trash = nullptr;
    std::string name;       // the entry, in the folder it is moved from
    std::string info;       // the info file's text
    unsigned attempt = 0;   // the free name's attempt number
    std::string candidate;  // its name in files/
    FileId infoId;          // the info file made, to know it again, with its
    struct timespec infoTime = {};  // modification time
    struct timespec madeAt = {};    // CLOCK_MONOTONIC, when it was written
    int prepared = 0;               // the info file is there
    int durable = 0;                // and is durable: the entry may move
};

// Prepares `move` of the entry `name` into `trash`, recorded as coming from
// `original`, deleted at `date`: a free name found, its info file created
// with O_EXCL and written. An info file met on the way that refers to
// nothing (see ClearPhantom) is removed and its name reused. Returns 0,
// no info file of it left, with the reason in the user's words.
int PrepareMove(TrashDir* trash, const std::string& name,
                const std::string& original, const std::string& date,
                PendingMove* move, std::string* reason);

// Makes the info files of the prepared moves among `moves` (their data,
// and their names in info/) durable: one syncfs of each trash's file
// system and one fsync of its info/, whatever the number of moves. Sets
// `durable` of each move whose trash synced. Returns 0, with the reason,
// when a sync failed; the moves of that trash are then not durable, and
// must be abandoned.
int MakeInfoDurable(PendingMove* moves, size_t count, std::string* reason);

// The syncs of MakeInfoDurable, run on a thread of their own while the
// request prepares the next batch: StartInfoSync, then FinishInfoSync
// before any of those entries moves. The syncs go through the system-call
// table on the thread that makes them.
struct InfoSync {
    std::thread worker;
    std::vector<TrashDir*> trashes;
    std::vector<int> fds;     // each trash's info/
    std::vector<int> errors;  // 0, or the errno its sync failed with
};

// Starts the syncs for the prepared moves among `moves`.
void StartInfoSync(PendingMove* moves, size_t count, InfoSync* sync);

// Waits for the syncs started for `moves` and sets `durable` of each move
// whose trash synced. Returns what MakeInfoDurable returns.
int FinishInfoSync(PendingMove* moves, size_t count, InfoSync* sync,
                   std::string* reason);

// Moves the entry of the durable `move` from the folder open as `folderFd`
// into files/ under its name, without replacing anything. Where that name
// has been taken in files/ since, or the move waited so long that another
// request could take its info file for one that refers to nothing, a new
// name is prepared and made durable alone. Returns 1 when the entry is
// there with its info file. Returns 0, the entry in place and its info
// file removed, with `error` (the rename's errno, or 0 when no info file
// could be made durable) and the reason in the user's words.
int CommitMove(PendingMove* move, int folderFd, int* error,
               std::string* reason);

// Removes the info file of a prepared move that will not be committed.
void AbandonMove(PendingMove* move);

// PrepareMove, MakeInfoDurable and CommitMove for one entry. Returns what
// CommitMove returns, and the same on a failure before it.
int MoveToTrash(TrashDir* trash, int folderFd, const std::string& name,
                const std::string& original, const std::string& date,
                int* error, std::string* reason, std::string* movedAs);

// Puts the entry `movedAs` of `trash` back as `name` in `folderFd`, where
// MoveToTrash took it from, and removes its info file. Returns 0, both
// left as they are, when the rename back fails.
int MoveBack(TrashDir* trash, const std::string& movedAs, int folderFd,
             const std::string& name);

// At the end of a request: files/ and info/ of every trash of `set` that
// took an entry fsynced, so that the renames into it are durable before
// the request says they went. Returns 0, with one reason a failed trash,
// when a sync failed: what went there may be lost at a power cut.
int SyncTrashes(TrashSet* set, std::vector<std::string>* reasons);

// Entries of one folder on their way into the trash, in batches: each
// entry prepared as it comes, and once the batch is full (or the folder
// is left, or the request ends) the batch's info files made durable at
// once and its entries moved. On one thread a batch starts at kFirstBatch
// entries and doubles after each flush up to kLargestBatch; in a pool it
// is what was written while the batch before synced, up to kLargestBatch.
// So the first entries move soon, and one syncfs (about 4 ms, and some
// 25 us an info file, on ext4 and xfs) is spread over thousands of
// entries.
struct MoveBatch {
    std::vector<PendingMove> moves;
    std::vector<size_t> tags;  // the driver's mark of each move
    int folderFd = -1;         // the folder all of them are in; not owned
    size_t limit = 0;          // 0: kFirstBatch
    // The batch before, its info files being synced while this one is
    // prepared; moved when this one is full or flushed.
    std::vector<PendingMove> syncing;
    std::vector<size_t> syncingTags;
    InfoSync sync;
};
const size_t kFirstBatch = 64;
const size_t kLargestBatch = 8192;

// Prepares the entry `name` of the folder open as `folderFd` (the folder
// of every entry already in `batch`: flush before taking another folder's)
// and adds it, marked `tag`. Returns 0, nothing added and no info file
// left, with the reason.
int AddToBatch(MoveBatch* batch, TrashDir* trash, int folderFd,
               const std::string& name, const std::string& original,
               const std::string& date, size_t tag, std::string* reason);

// Adds `move`, prepared by PrepareMove (on any thread) for an entry of the
// folder open as `folderFd`, to `batch`, marked `tag`.
void AddPrepared(MoveBatch* batch, int folderFd, PendingMove&& move,
                 size_t tag);

// 1 when `batch` holds as many entries as it takes.
int BatchFull(const MoveBatch& batch);

// What became of one entry of a flushed batch: `moved` 1 when it is in
// the trash with its info file, under the name `movedAs` in files/, else
// `error` and `reason` as CommitMove gives them.
typedef std::function<void(size_t tag, int moved, int error,
                           const std::string& reason,
                           const std::string& movedAs)>
    MoveDone;

// Called before each entry of a batch moves: 0 when it must not (its plan
// changed since it was prepared); it is then abandoned and reported with
// `moved` 0, `error` -1.
typedef std::function<int(size_t tag)> MoveStill;

// For a full batch (or, where others prepare, whatever batch is ready,
// even none): waits for the sync of the batch before it, starts the sync of
// this one and leaves it pending, then moves the entries of the batch
// before; so one batch is synced while the one before moves and the next
// is prepared.
void PassBatch(MoveBatch* batch, const MoveStill& still, const MoveDone& done);

// Waits for the sync PassBatch started, if it is still running, without
// moving anything: what is added to the batch after it returns is synced
// next, as soon as PassBatch is called.
void AwaitBatchSync(MoveBatch* batch);

// Makes the info files of every pending entry of `batch` durable and
// moves them, calling `done` for each in the order they were added; with
// `commit` 0 (a stop asked for), abandons them instead, each reported with
// reason "stopped". Leaves the batch empty for the next folder. Never
// fails itself: each entry that could not go is reported through `done`.
void FlushBatch(MoveBatch* batch, int commit, const MoveStill& still,
                const MoveDone& done);

// When the info file `infoName` of `trash` (the name an entry would take,
// `candidate` in files/) refers to nothing, removes it. It does when it is
// a regular file, written more than kPhantomAge seconds ago, and files/
// holds no `candidate`: the request that wrote it died before its entry
// moved. A younger one may be another request's between its info file and
// its rename, and is left. Returns 1 when it was removed, its name free.
int ClearPhantom(TrashDir* trash, const std::string& infoName,
                 const std::string& candidate);

// How old, in seconds, an info file with no entry must be to be cleared;
// a pending move older than this less kCommitMargin is prepared again
// before it commits.
const int kPhantomAge = 600;
const int kCommitMargin = 120;

// Whether a stop was asked for by a signal since BeginStopSignals, and
// which: 0 for none.
int StopRequested();

// Catches SIGINT, SIGTERM and SIGHUP for the request, remembering what was
// there; EndStopSignals puts that back. A signal that was ignored when the
// request began (nohup) stays ignored.
void BeginStopSignals();
void EndStopSignals();

#endif  // BINIT_PLATFORM_POSIX_TRASH_TRASH_PARTS_H
