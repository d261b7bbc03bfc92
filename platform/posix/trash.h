// The freedesktop.org Trash, as the POSIX layer's SHFileOperationA uses it.
#ifndef BINIT_PLATFORM_POSIX_TRASH_H
#define BINIT_PLATFORM_POSIX_TRASH_H

#include <sys/types.h>
#include <time.h>

#include <map>
#include <string>

// `folder` and `name` with one '/' between them, also when `folder` is "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// Path= as the specification writes it: every byte but letters, digits,
// "-._~" and "/" as %XX.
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

// One trash folder, ready to take entries, or why it cannot.
struct TrashDir {
    int usable = 0;
    std::string reason;     // when not usable
    std::string path;       // its folder, holding files/ and info/
    std::string canonical;  // the same with links resolved
    std::string topdir;     // a volume's top folder; empty for the home trash
    int filesFd = -1;
    int infoFd = -1;
};

// Everything one request finds out once and uses for every item.
struct TrashRequest {
    uid_t uid = 0;
    int homeKnown = 0;
    dev_t homeDevice = 0;
    std::string homeTrash;           // $XDG_DATA_HOME/Trash
    std::string homeTrashCanonical;  // the same, links resolved
    std::map<dev_t, TrashDir> volumes;
    TrashDir home;
    // Where the search for a free name goes on, for each trash and name.
    std::map<std::string, unsigned> nextAttempt;
    // The parent folder of the latest item, with links resolved.
    std::string parent;
    std::string parentCanonical;
    dev_t parentDevice = 0;
    int parentKnown = 0;
    // DeletionDate, made again only when the second changes.
    time_t dateTime = -1;
    std::string date;
};

// Sets up `request` for the current user and environment.
void BeginTrashRequest(TrashRequest* request);

// Moves the entry at `item` (taken literally) to the trash of its file
// system. Returns 1 when it is there with its info file. Returns 0 and sets
// `reason` when it cannot be trashed; the entry is then where it was, and
// no info file of it is left behind.
int TrashItem(TrashRequest* request, const std::string& item,
              std::string* reason);

// Releases what `request` holds open.
void EndTrashRequest(TrashRequest* request);

// The trash folder that an entry on `device` at the absolute path `item`
// goes to, found and created on first use. Returns a record whose usable is
// 0, with the reason, when that file system has no trash this user may use.
TrashDir* TrashFor(TrashRequest* request, const std::string& item,
                   dev_t device);

#endif  // BINIT_PLATFORM_POSIX_TRASH_H
