// The undo of a folder's last emptying: its trashes found and their info
// files read once (on several threads where there are many), the entries
// of the latest emptying picked, then each renamed back into its original
// folder, reached from the folder one component at a time without
// following links, and only once the renames are durable its info file
// removed.
#include "unix/trash/undo.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/report.h"
#include "unix/say/say.h"
#include "unix/say/shown_text.h"
#include "unix/trash/folder_listing.h"
#include "unix/trash/mounts.h"
#include "unix/trash/paths.h"
#include "unix/trash/stop_signals.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_text.h"

namespace {

const int kReadFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The most an info file may hold: Path= of a path as long as the trash
// may record, every byte escaped, and room for the rest.
const size_t kLongestInfo = 64 * 1024;
// From how many info files on several threads read them, and how many.
const size_t kParallelFrom = 512;
const unsigned kMostThreads = 4;
// "YYYY-MM-DDThh:mm:ss"
const size_t kDateLength = 19;

FileId IdOf(const struct stat& about) {
    return {about.st_dev, about.st_ino};
}

// One trash an emptying of the folder may have used, open for the undo.
struct UndoTrash {
    std::string path;    // the folder holding files/ and info/
    std::string topdir;  // a volume's top folder; empty for the home trash
    int filesFd = -1;
    int infoFd = -1;
    dev_t device = 0;  // of files/
    FileId filesId;
    int renamedOut = 0;
    int infoRemoved = 0;
};

// One entry of the latest emptying.
struct UndoEntry {
    size_t trash = 0;
    std::string name;  // in files/, and its info file's name less .trashinfo
    std::string date;
    std::string rel;  // its original path below the folder
    int isFolder = 0;
    int back = 0;     // renamed back
    int durable = 1;  // its rename made durable
};

// The threads for `count` items: BINIT_POOL=THREADS[,FROM] sets them for
// tests and benchmarks, as for emptying.
unsigned ThreadsFor(size_t count) {
    const unsigned cores = std::thread::hardware_concurrency();
    unsigned threads = cores == 0 ? 1 : std::min(cores, kMostThreads);
    size_t from = kParallelFrom;
    const char* forced = getenv("BINIT_POOL");
    if (forced && *forced) {
        char* end = nullptr;
        const unsigned long wanted = strtoul(forced, &end, 10);
        if (wanted >= 1 && wanted <= 64) threads = wanted;
        from = *end == ',' ? strtoul(end + 1, nullptr, 10) : 0;
    }
    return count >= from ? threads : 1;
}

// Calls `each` once for every index below `count`, on several threads
// where there are many; each index is taken by one thread.
void InParallel(size_t count, const std::function<void(size_t)>& each) {
    const unsigned threads = ThreadsFor(count);
    std::atomic<size_t> next{0};
    const size_t kChunk = 64;
    auto work = [&] {
        for (;;) {
            const size_t begin = next.fetch_add(kChunk);
            if (begin >= count) return;
            const size_t end = std::min(count, begin + kChunk);
            for (size_t at = begin; at < end; ++at) each(at);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned at = 1; at < threads; ++at) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the calling thread does the rest
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

// The whole of the file `name` in `folder`, at most kLongestInfo bytes.
// Returns 0 with errno set when it cannot be read, or is longer.
int ReadWhole(int folder, const std::string& name, std::string* text) {
    const int fd = SysOpenatCall(
        folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    text->clear();
    char buffer[4096];
    int ok = 1;
    for (;;) {
        const ssize_t got = SysReadCall(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = 0;
            break;
        }
        if (got == 0) break;
        text->append(buffer, static_cast<size_t>(got));
        if (text->size() > kLongestInfo) {
            errno = EFBIG;
            ok = 0;
            break;
        }
    }
    const int error = errno;
    SysCloseCall(fd);
    errno = error;
    return ok;
}

// The components of `rel` ("a/b/c"). Returns 0 for one that is empty,
// "." or "..", or holds a NUL (decoded from "%00": the system would read
// "..\0" as ".."): no path an emptying records.
int SplitPath(const std::string& rel, std::vector<std::string>* parts) {
    parts->clear();
    size_t at = 0;
    for (;;) {
        const size_t slash = rel.find('/', at);
        const std::string part = rel.substr(at, slash - at);
        if (part.empty() || part == "." || part == ".." ||
            part.find('\0') != std::string::npos || part.size() > NAME_MAX) {
            return 0;
        }
        parts->push_back(part);
        if (slash == std::string::npos) return 1;
        at = slash + 1;
    }
}

// "YYYY-MM-DDThh:mm:ss" as the freedesktop.org Trash writes it.
int IsDeletionDate(const std::string& date) {
    if (date.size() != kDateLength) return 0;
    for (size_t at = 0; at < date.size(); ++at) {
        const char c = date[at];
        const char wanted = at == 4 || at == 7     ? '-'
                            : at == 10             ? 'T'
                            : at == 13 || at == 16 ? ':'
                                                   : '0';
        if (wanted == '0' ? (c < '0' || c > '9') : c != wanted) return 0;
    }
    return 1;
}

std::string Quoted(const std::string& path) {
    return Format(_("'%s'"), ShownName(path).c_str());
}

}  // namespace

struct Undo::State {
    std::string folder;  // as typed
    UndoOptions options;
    std::string shown;
    std::string why;
    int rootFd = -1;
    TrashSet set;
    int setBegun = 0;
    std::vector<UndoTrash> trashes;
    std::vector<UndoEntry> entries;  // sorted by rel: folders first
    std::string date;
    UndoCounts counts;
    std::vector<std::string> stayedLines;
    int failed = 0;
};

namespace {

typedef Undo::State State;

std::string Place(const State* state, const std::string& rel) {
    return JoinPath(state->shown, rel);
}

void CannotUndo(State* state, const std::string& why) {
    state->why = why;
    Say(Format(
        _("binit: cannot undo the emptying of '%s': %s\n"),
        ShownName(state->shown.empty() ? state->folder : state->shown).c_str(),
        why.c_str()));
}

// Says that the entry `entry` stays in the trash, and why.
void SayStays(State* state, const UndoEntry& entry, const std::string& why) {
    const std::string line =
        Format(_("'%s' stays in the Trash: %s"),
               ShownName(Place(state, entry.rel)).c_str(), why.c_str());
    Say("binit: " + line + "\n");
    state->stayedLines.push_back(line);
    ++state->counts.stayed;
    state->failed = 1;
}

// Opens the trash at `path` below `parent` (AT_FDCWD for a full path),
// following a link there only with `follow`, and adds it when it holds
// files/ and info/, is this user's (for a volume's trash) and is not one
// already added. Nothing is made.
void AddTrash(State* state, int parent, const std::string& name,
              const std::string& path, const std::string& topdir, int follow) {
    // A trash that is not there, or is a link or a file where a volume's
    // trash would be, is none an emptying used; one that cannot be read
    // may hold entries of the emptying, and fails the undo.
    auto unreadable = [state, &path](int error) {
        if (error == ENOENT || error == ELOOP || error == ENOTDIR) return;
        Say(Format(_("binit: cannot read the trash folder %s: %s\n"),
                   Quoted(path).c_str(), strerror(error)));
        state->failed = 1;
    };
    const int fd = SysOpenatCall(
        parent, name.c_str(), follow ? kReadFlags & ~O_NOFOLLOW : kReadFlags);
    if (fd < 0) {
        unreadable(errno);
        return;
    }
    struct stat about, files;
    UndoTrash trash;
    trash.path = path;
    trash.topdir = topdir;
    int error = 0;
    if (SysFstatatCall(fd, "", &about, AT_EMPTY_PATH) != 0) {
        error = errno;
    } else if (topdir.empty() || about.st_uid == state->set.uid) {
        trash.filesFd = SysOpenatCall(fd, "files", kReadFlags);
        if (trash.filesFd < 0) error = errno;
        trash.infoFd = SysOpenatCall(fd, "info", kReadFlags);
        if (trash.infoFd < 0 && !error) error = errno;
        if (!error &&
            SysFstatatCall(trash.filesFd, "", &files, AT_EMPTY_PATH) != 0) {
            error = errno;
        }
    }
    SysCloseCall(fd);
    int known = trash.filesFd >= 0 && trash.infoFd >= 0 && !error;
    for (const UndoTrash& other : state->trashes) {
        if (known && other.filesId == IdOf(files)) known = 0;
    }
    if (error) unreadable(error);
    if (!known) {
        if (trash.filesFd >= 0) SysCloseCall(trash.filesFd);
        if (trash.infoFd >= 0) SysCloseCall(trash.infoFd);
        return;
    }
    trash.device = files.st_dev;
    trash.filesId = IdOf(files);
    state->trashes.push_back(trash);
}

// The top folder of the volume that the folder open as `fd`, at `path`,
// lies on: the last folder up through ".." on the same device and mount.
// Returns 0 when a folder on the way cannot be looked at.
int TopOf(int fd, std::string path, std::string* top) {
    int current = SysOpenatCall(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    int ok = current >= 0;
    while (current >= 0 && path != "/") {
        const int up =
            SysOpenatCall(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct statx here, above;
        const unsigned mask = STATX_INO | STATX_MNT_ID;
        const int looked =
            up >= 0 &&
            SysStatxCall(current, "", AT_EMPTY_PATH, mask, &here) == 0 &&
            SysStatxCall(up, "", AT_EMPTY_PATH, mask, &above) == 0;
        if (!looked) ok = 0;
        if (!looked || !(here.stx_mask & above.stx_mask & STATX_MNT_ID) ||
            here.stx_dev_major != above.stx_dev_major ||
            here.stx_dev_minor != above.stx_dev_minor ||
            here.stx_mnt_id != above.stx_mnt_id ||
            here.stx_ino == above.stx_ino) {
            if (up >= 0) SysCloseCall(up);
            break;
        }
        SysCloseCall(current);
        current = up;
        path = ParentPath(path);
    }
    if (current >= 0) SysCloseCall(current);
    *top = path;
    return ok;
}

// Adds the trashes of the volume whose top folder is `topdir`, unless a
// rename from there reaches the home trash, which an emptying then used.
void AddVolumeTrashes(State* state, const std::string& topdir) {
    const int top = SysOpenatCall(AT_FDCWD, topdir.c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
    // A mounted file, or a mount this user cannot enter, holds no trash
    // an emptying could have used.
    if (top < 0 && (errno == ENOTDIR || errno == ENOENT || errno == EACCES ||
                    errno == EPERM)) {
        return;
    }
    if (top < 0) {
        Say(Format(_("binit: cannot look for the trashes of %s: %s\n"),
                   Quoted(topdir).c_str(), strerror(errno)));
        state->failed = 1;
        return;
    }
    struct statx about;
    const int homes =
        state->set.homeMountKnown &&
        SysStatxCall(top, "", AT_EMPTY_PATH, STATX_MNT_ID, &about) == 0 &&
        (about.stx_mask & STATX_MNT_ID) &&
        about.stx_mnt_id == state->set.homeMount &&
        makedev(about.stx_dev_major, about.stx_dev_minor) ==
            state->set.homeDevice;
    if (!homes) {
        const std::string uid = std::to_string(state->set.uid);
        const int shared = SysOpenatCall(top, ".Trash", kReadFlags);
        if (shared >= 0) {
            AddTrash(state, shared, uid, JoinPath(topdir, ".Trash/" + uid),
                     topdir, 0);
            SysCloseCall(shared);
        }
        AddTrash(state, top, ".Trash-" + uid, JoinPath(topdir, ".Trash-" + uid),
                 topdir, 0);
    }
    SysCloseCall(top);
}

// Finds every trash an emptying of the folder may have used: the home
// trash, the trash of the folder's own volume, and those of each volume
// mounted below it.
void FindTrashes(State* state) {
    AddTrash(state, AT_FDCWD, state->set.homeTrash, state->set.homeTrash, "",
             1);
    std::string own;
    if (!TopOf(state->rootFd, state->shown, &own)) {
        Say(Format(_("binit: cannot find the top folder of the volume of "
                     "%s\n"),
                   Quoted(state->shown).c_str()));
        state->failed = 1;
    }
    std::vector<std::string> tops = {own};
    for (const Mount& mount : state->set.mounts) {
        if (mount.path != state->shown &&
            IsWithinFolder(mount.path, state->shown)) {
            tops.push_back(mount.path);
        }
    }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    for (const std::string& top : tops) AddVolumeTrashes(state, top);
}

// What reading one info file found.
struct Found {
    size_t trash = 0;
    std::string name;  // in files/
    std::string date;
    std::string rel;
    int inside = 0;  // an entry from inside the folder, still in files/
    int isFolder = 0;
    int error = 0;      // its info file could not be read
    int lookError = 0;  // its entry in files/ could not be looked at
};

// Reads the info file `found->name`.trashinfo of its trash and, when its
// entry came from inside the folder and is still in files/, takes it.
void ReadEntry(const State* state, Found* found) {
    const UndoTrash& trash = state->trashes[found->trash];
    std::string text, path;
    if (!ReadWhole(trash.infoFd, found->name + ".trashinfo", &text)) {
        found->error = errno;
        return;
    }
    if (!ParseTrashInfo(text, &path, &found->date) ||
        !IsDeletionDate(found->date)) {
        return;
    }
    std::string original;
    if (path[0] == '/') {
        original = path;
    } else if (!trash.topdir.empty()) {
        original = JoinPath(trash.topdir, path);
    } else {
        return;  // the home trash records full paths only
    }
    if (original == state->shown || !IsWithinFolder(original, state->shown)) {
        return;
    }
    found->rel = state->shown == "/" ? original.substr(1)
                                     : original.substr(state->shown.size() + 1);
    std::vector<std::string> parts;
    if (!SplitPath(found->rel, &parts)) return;
    struct stat about;
    if (SysFstatatCall(trash.filesFd, found->name.c_str(), &about,
                       AT_SYMLINK_NOFOLLOW) != 0) {
        // An info file whose entry is not there has nothing to put back.
        if (errno != ENOENT) found->lookError = errno;
        return;
    }
    found->isFolder = S_ISDIR(about.st_mode);
    found->inside = 1;
}

// Reads every info file of every trash, once, and keeps the entries from
// inside the folder with the latest deletion date.
void PickLatest(State* state) {
    std::vector<Found> found;
    for (size_t at = 0; at < state->trashes.size(); ++at) {
        Listing names;
        int error = 0;
        if (!ReadListing(state->trashes[at].infoFd, &names, &error)) {
            Say(Format(
                _("binit: cannot list %s: %s\n"),
                Quoted(JoinPath(state->trashes[at].path, "info")).c_str(),
                strerror(error)));
            state->failed = 1;
        }
        static const std::string kSuffix = ".trashinfo";
        for (size_t index = 0; index < names.Size(); ++index) {
            const std::string name = names.Name(index);
            if (name.size() <= kSuffix.size() ||
                name.compare(name.size() - kSuffix.size(), kSuffix.size(),
                             kSuffix) != 0) {
                continue;
            }
            Found one;
            one.trash = at;
            one.name = name.substr(0, name.size() - kSuffix.size());
            found.push_back(one);
        }
    }
    InParallel(found.size(),
               [state, &found](size_t at) { ReadEntry(state, &found[at]); });
    for (const Found& one : found) {
        if (one.error) {
            Say(Format(_("binit: cannot read %s: %s\n"),
                       Quoted(JoinPath(state->trashes[one.trash].path,
                                       "info/" + one.name + ".trashinfo"))
                           .c_str(),
                       strerror(one.error)));
            state->failed = 1;
        }
        if (one.lookError) {
            Say(Format(_("binit: cannot look at %s: %s\n"),
                       Quoted(JoinPath(state->trashes[one.trash].path,
                                       "files/" + one.name))
                           .c_str(),
                       strerror(one.lookError)));
            state->failed = 1;
        }
        if (one.inside && one.date > state->date) state->date = one.date;
    }
    for (const Found& one : found) {
        if (!one.inside || one.date != state->date) continue;
        UndoEntry entry;
        entry.trash = one.trash;
        entry.name = one.name;
        entry.date = one.date;
        entry.rel = one.rel;
        entry.isFolder = one.isFolder;
        state->entries.push_back(entry);
        ++(entry.isFolder ? state->counts.folders : state->counts.files);
    }
    // A folder's path sorts before the paths inside it: an entry trashed
    // from inside another of the same moment comes back into it.
    std::sort(
        state->entries.begin(), state->entries.end(),
        [](const UndoEntry& a, const UndoEntry& b) { return a.rel < b.rel; });
}

// One folder open on the way from the folder to an entry's place.
struct Link {
    std::string name;
    int fd = -1;
    dev_t device = 0;
    std::vector<size_t> putBack;  // entries renamed into it
};

// The folders open on the way down, the folder itself first, and the
// renames made into each, made durable as each is left.
class Way {
  public:
    Way(State* state, int check) : state_(state), check_(check) {
        Link root;
        root.fd = state->rootFd;
        struct stat about;
        if (SysFstatatCall(root.fd, "", &about, AT_EMPTY_PATH) == 0) {
            root.device = about.st_dev;
        }
        links_.push_back(root);
    }
    // Leaves every folder, the renames into each made durable.
    ~Way() {
        LeaveTo(1);
        Flush(links_[0]);
    }

    // Opens the folders of `parts` from the folder down, keeping those
    // already open. Returns 0 with `why` set when one cannot be reached:
    // gone, a link, not a folder.
    int Reach(const std::vector<std::string>& parts, std::string* why) {
        size_t same = 0;
        while (same < parts.size() && same + 1 < links_.size() &&
               links_[same + 1].name == parts[same]) {
            ++same;
        }
        LeaveTo(same + 1);
        for (size_t at = same; at < parts.size(); ++at) {
            Link link;
            link.name = parts[at];
            link.fd =
                SysOpenatCall(links_.back().fd, link.name.c_str(), kReadFlags);
            struct stat about;
            if (link.fd < 0) {
                *why = Missing(parts, at, errno);
                return 0;
            }
            if (SysFstatatCall(link.fd, "", &about, AT_EMPTY_PATH) != 0) {
                *why =
                    Format(_("cannot look at %s: %s"),
                           Quoted(PathTo(parts, at)).c_str(), strerror(errno));
                SysCloseCall(link.fd);
                return 0;
            }
            link.device = about.st_dev;
            links_.push_back(link);
        }
        return 1;
    }

    Link& Last() { return links_.back(); }

    // Closes the folders below the first `keep` (the folder itself is
    // the state's), each made durable first when something was put back
    // into it.
    void LeaveTo(size_t keep) {
        while (links_.size() > keep) {
            Flush(links_.back());
            SysCloseCall(links_.back().fd);
            links_.pop_back();
        }
    }

  private:
    std::string PathTo(const std::vector<std::string>& parts, size_t at) {
        std::string path = state_->shown;
        for (size_t part = 0; part <= at; ++part) {
            path = JoinPath(path, parts[part]);
        }
        return path;
    }

    // Why the folder parts[at] could not be opened after `error`.
    std::string Missing(const std::vector<std::string>& parts, size_t at,
                        int error) {
        const std::string path = Quoted(PathTo(parts, at));
        struct stat about;
        if ((error == ELOOP || error == ENOTDIR) &&
            SysFstatatCall(links_.back().fd, parts[at].c_str(), &about,
                           AT_SYMLINK_NOFOLLOW) == 0) {
            return S_ISLNK(about.st_mode)
                       ? Format(_("its folder %s is now a link"), path.c_str())
                       : Format(_("its folder %s is now not a folder"),
                                path.c_str());
        }
        if (error == ENOENT) {
            return Format(_("its folder %s is gone"), path.c_str());
        }
        return Format(_("cannot open its folder %s: %s"), path.c_str(),
                      strerror(error));
    }

    // Makes the renames into `link`, the last folder open, durable; those
    // entries keep their info files when that fails, said once.
    void Flush(Link& link) {
        if (check_ || link.putBack.empty()) return;
        std::vector<size_t> putBack;
        putBack.swap(link.putBack);
        // The benchmark's knob (BINIT_BENCH_NO_SYNC=1) syncs nothing.
        if (!state_->set.durable || SysFsyncCall(link.fd) == 0) return;
        const int error = errno;
        std::string path = state_->shown;
        for (size_t at = 1; at < links_.size(); ++at) {
            path = JoinPath(path, links_[at].name);
        }
        Say(Format(_("binit: cannot make the entries put back into %s "
                     "durable: %s: their info files stay in the Trash\n"),
                   Quoted(path).c_str(), strerror(error)));
        state_->failed = 1;
        for (size_t index : putBack) state_->entries[index].durable = 0;
    }

    State* state_;
    int check_;
    std::vector<Link> links_;
};

// Renames the entry `index` back, or with `check` only looks whether it
// could go. Returns 0 with `why` set when it stays.
int PutBack(State* state, Way* way, size_t index, int check, std::string* why) {
    UndoEntry& entry = state->entries[index];
    UndoTrash& trash = state->trashes[entry.trash];
    std::vector<std::string> parts;
    SplitPath(entry.rel, &parts);
    const std::string name = parts.back();
    parts.pop_back();
    if (!way->Reach(parts, why)) return 0;
    Link& folder = way->Last();
    const std::string folderPath = ParentPath(Place(state, entry.rel));
    if (folder.device != trash.device) {
        *why = Format(_("its folder %s is now on another file system"),
                      Quoted(folderPath).c_str());
        return 0;
    }
    struct stat about;
    if (check) {
        if (SysFstatatCall(folder.fd, name.c_str(), &about,
                           AT_SYMLINK_NOFOLLOW) == 0) {
            *why = _("its place is taken");
            return 0;
        }
        return 1;
    }
    int moved = SysRenameat2Call(trash.filesFd, entry.name.c_str(), folder.fd,
                                 name.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE: look before moving.
        if (SysFstatatCall(folder.fd, name.c_str(), &about,
                           AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
        } else {
            moved = SysRenameatCall(trash.filesFd, entry.name.c_str(),
                                    folder.fd, name.c_str()) == 0;
        }
    }
    if (moved) {
        entry.back = 1;
        trash.renamedOut = 1;
        folder.putBack.push_back(index);
        return 1;
    }
    const int error = errno;
    if (error == EEXIST || error == ENOTEMPTY) {
        *why = _("its place is taken");
    } else if (error == ENOENT &&
               SysFstatatCall(trash.filesFd, entry.name.c_str(), &about,
                              AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT) {
        *why = "";  // gone from the trash: another program put it back
    } else if (error == ENOENT) {
        *why = Format(_("its folder %s is gone"), Quoted(folderPath).c_str());
    } else if (error == EXDEV) {
        *why = Format(_("its folder %s is now on another file system"),
                      Quoted(folderPath).c_str());
    } else {
        *why = strerror(error);
    }
    return 0;
}

// Goes through every entry, putting each back, or with `check` only
// looking whether it could go; says each that stays.
void GoThrough(State* state, int check) {
    Way way(state, check);
    for (size_t index = 0; index < state->entries.size(); ++index) {
        if (!check && StopRequested()) {
            state->counts.stoppedBy = StopRequested();
            break;
        }
        std::string why;
        if (PutBack(state, &way, index, check, &why)) {
            if (!check) ++state->counts.back;
            if (!check && state->options.verbose) {
                SayOut(Format(_("'%s' put back from the Trash\n"),
                              ShownName(Place(state, state->entries[index].rel))
                                  .c_str()));
            }
        } else if (why.empty()) {
            ++state->counts.vanished;
        } else {
            SayStays(state, state->entries[index], why);
        }
    }
}

}  // namespace

Undo::Undo(const std::string& folder, const UndoOptions& options)
    : state_(new State) {
    state_->folder = folder;
    state_->options = options;
}

Undo::~Undo() {
    if (state_->rootFd >= 0) SysCloseCall(state_->rootFd);
    for (UndoTrash& trash : state_->trashes) {
        if (trash.filesFd >= 0) SysCloseCall(trash.filesFd);
        if (trash.infoFd >= 0) SysCloseCall(trash.infoFd);
    }
    if (state_->setBegun) EndTrashSet(&state_->set);
}

int Undo::Plan() {
    State* state = state_.get();
    state->rootFd = SysOpenatCall(AT_FDCWD, state->folder.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state->rootFd < 0) {
        CannotUndo(state, errno == ENOTDIR ? _("it is not a folder")
                                           : strerror(errno));
        return 0;
    }
    char resolved[PATH_MAX];
    const std::string procPath =
        "/proc/self/fd/" + std::to_string(state->rootFd);
    const ssize_t length =
        readlink(procPath.c_str(), resolved, sizeof resolved - 1);
    if (length <= 0 || resolved[0] != '/') {
        CannotUndo(state, _("its full path cannot be told"));
        return 0;
    }
    state->shown.assign(resolved, static_cast<size_t>(length));
    BeginTrashSet(&state->set);
    state->setBegun = 1;
    if (!state->set.refusal.empty()) {
        CannotUndo(state, state->set.refusal);
        return 0;
    }
    const int relation = TrashRelation(state->rootFd, state->set);
    if (relation) {
        CannotUndo(state, relation == 1 ? _("it is a trash folder")
                                        : _("it is inside a trash folder"));
        return 0;
    }
    FindTrashes(state);
    PickLatest(state);
    return 1;
}

const std::string& Undo::ShownFolder() const {
    return state_->shown.empty() ? state_->folder : state_->shown;
}

const std::string& Undo::Why() const {
    return state_->why;
}

std::string Undo::When() const {
    if (state_->date.empty()) return "";
    return state_->date.substr(0, 10) + " " + state_->date.substr(11, 5);
}

const UndoCounts& Undo::Counts() const {
    return state_->counts;
}

int Undo::PlanFailed() const {
    return state_->failed;
}

const std::vector<std::string>& Undo::StayedLines() const {
    return state_->stayedLines;
}

int Undo::PrintPlan() {
    State* state = state_.get();
    for (const UndoEntry& entry : state->entries) {
        const UndoTrash& trash = state->trashes[entry.trash];
        SayOut(Format(
            "'%s' -> '%s'\n",
            ShownName(JoinPath(trash.path, "files/" + entry.name)).c_str(),
            ShownName(Place(state, entry.rel)).c_str()));
    }
    GoThrough(state, 1);
    return !state->failed;
}

int Undo::Run() {
    State* state = state_.get();
    BeginStopSignals();
    GoThrough(state, 0);
    EndStopSignals();
    // The renames out of files/ durable before any info file goes.
    for (UndoTrash& trash : state->trashes) {
        if (!trash.renamedOut || !state->set.durable ||
            SysFsyncCall(trash.filesFd) == 0) {
            continue;
        }
        Say(Format(_("binit: cannot make %s durable: %s: the info files of "
                     "the entries put back from it stay\n"),
                   Quoted(JoinPath(trash.path, "files")).c_str(),
                   strerror(errno)));
        state->failed = 1;
        for (UndoEntry& entry : state->entries) {
            if (&state->trashes[entry.trash] == &trash) entry.durable = 0;
        }
    }
    std::vector<int> errors(state->entries.size(), 0);
    InParallel(state->entries.size(), [state, &errors](size_t at) {
        const UndoEntry& entry = state->entries[at];
        if (!entry.back || !entry.durable) return;
        if (SysUnlinkatCall(state->trashes[entry.trash].infoFd,
                            (entry.name + ".trashinfo").c_str(), 0) != 0) {
            errors[at] = errno;
        }
    });
    for (size_t at = 0; at < state->entries.size(); ++at) {
        const UndoEntry& entry = state->entries[at];
        if (!entry.back || !entry.durable) continue;
        if (errors[at]) {
            Say(Format(_("binit: '%s' is back, but its info file %s stays: "
                         "%s\n"),
                       ShownName(Place(state, entry.rel)).c_str(),
                       Quoted(JoinPath(state->trashes[entry.trash].path,
                                       "info/" + entry.name + ".trashinfo"))
                           .c_str(),
                       strerror(errors[at])));
            state->failed = 1;
        } else {
            state->trashes[entry.trash].infoRemoved = 1;
        }
    }
    for (UndoTrash& trash : state->trashes) {
        if (!trash.infoRemoved || !state->set.durable ||
            SysFsyncCall(trash.infoFd) == 0) {
            continue;
        }
        Say(Format(_("binit: cannot make %s durable: %s\n"),
                   Quoted(JoinPath(trash.path, "info")).c_str(),
                   strerror(errno)));
        state->failed = 1;
    }
    const UndoCounts& counts = state->counts;
    if (counts.stoppedBy) {
        // What the stop left in the trash, and what stayed there.
        const size_t left =
            state->entries.size() - counts.back - counts.vanished;
        Progress none;
        ReportStopped(&none, counts.stoppedBy);
        Say(Format(_("binit: %s put back, %s still in the Trash\n"),
                   Counted("%s entry", "%s entries", counts.back).c_str(),
                   GroupedCount(left).c_str()));
        return 0;
    }
    if (counts.stayed) {
        Say(Format(_("binit: %s put back, %s stay in the Trash\n"),
                   Counted("%s entry", "%s entries", counts.back).c_str(),
                   GroupedCount(counts.stayed).c_str()));
    }
    return !state->failed;
}
