// The freedesktop.org Trash, as the POSIX layer's SHFileOperationA uses it.
#ifndef BINIT_PLATFORM_POSIX_TRASH_H
#define BINIT_PLATFORM_POSIX_TRASH_H

#include <sys/types.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// `folder` and `name` with one '/' between them, also when `folder` is "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder part of `path`: "/" for "/a", "." for "a".
std::string ParentPath(const std::string& path);

// 1 when `path` is `folder` or lies inside it, by the text alone.
int IsWithinFolder(const std::string& path, const std::string& folder);

// Path= as the freedesktop.org Trash writes it: every byte but letters,
// digits, "-._~" and "/" as %XX.
std::string EncodeTrashPath(const std::string& path);

// The reverse of EncodeTrashPath. Returns 0 for a '%' not followed by two
// hex digits.
int DecodeTrashPath(const std::string& encoded, std::string* path);

// The whole .trashinfo text for an entry from `path` (absolute for the home
// trash, relative to the volume's top folder for a volume's trash), deleted
// at `date` ("YYYY-MM-DDThh:mm:ss").
std::string TrashInfoText(const std::string& path, const std::string& date);

// `when` in local time as DeletionDate writes it.
std::string FormatDeletionDate(time_t when);

// The candidate name number `attempt` for an entry called `name`: the name
// itself first, then "stem.2.ext", "stem.3.ext" and so on, each cut short
// where needed so that it plus ".trashinfo" fits in a folder entry.
std::string TrashName(const std::string& name, unsigned attempt);

// Which file a path led to: its device and inode.
typedef std::pair<dev_t, ino_t> FileId;

// One trash folder, ready to take entries, or why it cannot.
struct TrashDir {
    int usable = 0;
    std::string reason;  // when not usable
    std::string path;    // its folder, holding files/ and info/
    std::string topdir;  // a volume's top folder; empty for the home trash
    int filesFd = -1;
    int infoFd = -1;
    // For each name found taken, where the search for a free one goes on.
    // Names that were free at once are not kept.
    std::unordered_map<std::string, unsigned> nextAttempt;
};

// One folder on the way from the request's common folder down to the
// folder of the current item.
struct FolderLevel {
    std::string path;
    FileId id;
    int inTrash;  // it is a trash folder or lies in one
    int fd;       // kept open to climb back to, or -1
};

// Everything one request finds out once and uses for every item.
struct TrashRequest {
    uid_t uid = 0;
    int homeKnown = 0;
    dev_t homeDevice = 0;
    std::string homeTrash;  // $XDG_DATA_HOME/Trash
    std::map<dev_t, TrashDir> volumes;
    TrashDir home;
    // Every trash folder met, and every folder that holds one.
    std::set<FileId> trashes;
    std::set<FileId> holdingTrash;
    int trashesGrew = 0;
    // The folder that holds every item, opened as given; the folders below
    // it are opened one at a time without following links, so that a folder
    // switched for a link cannot lead a rename out of the tree.
    std::string common;
    std::string commonResolved;       // `common` with links resolved
    std::vector<FolderLevel> levels;  // common first, the item's folder last
    int folderFd = -1;                // open on levels.back()
    // DeletionDate, made again only when the second changes.
    time_t dateTime = -1;
    std::string date;
};

// Sets up `request` for the current user and environment, for items that
// all lie below `common`.
void BeginTrashRequest(TrashRequest* request, const std::string& common);

// The deepest folder that holds every item of the double-NUL list `from`,
// relative items counting from the current folder.
std::string CommonFolder(const char* from);

// `path` made absolute against the current folder, without other change.
// Returns 0 when the current folder is unknown.
int AbsolutePath(const std::string& path, std::string* absolute);

// Moves the entry at `item` (taken literally) to the trash of its file
// system. Returns 1 when it is there with its info file. Returns 0 and sets
// `reason` when it cannot be trashed; the entry is then where it was, and
// no info file of it is left behind.
int TrashItem(TrashRequest* request, const std::string& item,
              std::string* reason);

// Releases what `request` holds open.
void EndTrashRequest(TrashRequest* request);

// The trash folder for an entry on `device` whose path, links resolved, is
// `resolved`; found and created on first use, its folders then recorded in
// the request's trashes. Returns a record whose usable is 0, with the
// reason, when that file system has no trash this user may use.
TrashDir* TrashFor(TrashRequest* request, const std::string& resolved,
                   dev_t device);

// Opens request->folderFd on `folder`, the folder of the next item. Returns
// 0, with the reason set, when it cannot be reached without following a
// link below the common folder, or has moved.
int UseFolder(TrashRequest* request, const std::string& folder,
              std::string* reason);

// Sets inTrash on every level again, after new trash folders became known.
void RecheckLevels(TrashRequest* request);

// The files that the folder open as `fd` and each folder above it are,
// through "..", up to the root.
std::vector<FileId> ClimbToRoot(int fd);

// Closes every folder the request holds open for its items.
void ReleaseFolders(TrashRequest* request);

#endif  // BINIT_PLATFORM_POSIX_TRASH_H
