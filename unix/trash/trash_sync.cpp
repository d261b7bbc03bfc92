// Making a trash durable: the info files of a batch before their entries
// move, and files/ and info/ once at the end of a request, each by syncs
// of those files and folders alone. A whole-file-system sync (syncfs)
// would cost about as much on a quiet disk, but waits for every other
// program's unwritten data too: tenths of a second, or a USB stick's
// whole copy. Each info file's writeback is started as it is written; the
// fdatasync of each and the fsync of info/ are then issued from many
// threads at once, so that ext4 and xfs carry them in one journal commit
// and btrfs in one log commit, for about the cost of a syncfs on a quiet
// disk. On a file system held in memory each sync returns at once: there
// they are made one after another, with no threads to start.
#include "unix/trash/trash_sync.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
#include "unix/trash/kept_files.h"
#include "unix/trash/paths.h"
#include "unix/trash/sys_calls.h"
#include "unix/trash/trash_dir.h"
#include "unix/trash/trash_item.h"

namespace {

// files/ and info/ of `trash` fsynced. Returns 0 with errno set.
int SyncFolders(TrashDir* trash) {
    return SysFsyncCall(trash->filesFd) == 0 &&
           SysFsyncCall(trash->infoFd) == 0;
}

// 1 when the folder open as `fd` is on a file system held in memory,
// whose syncs do nothing; 0 when it is not, or cannot be told.
int InMemory(int fd) {
    struct statfs about;
    if (SysFstatfsCall(fd, &about) != 0) return 0;
    return about.f_type == TMPFS_MAGIC || about.f_type == RAMFS_MAGIC;
}

// The info file of `move` made durable (its data, its inode and its
// creation) and closed; opened by name when the move holds it no more.
// Returns 0, or the errno of what failed.
int SyncInfoFile(PendingMove* move) {
    if (move->infoFile < 0) {
        const std::string name = move->candidate + ".trashinfo";
        const int fd = SysOpenatCall(move->trash->infoFd, name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        const int error = SysFdatasyncCall(fd) == 0 ? 0 : errno;
        if (SysCloseCall(fd) != 0 && !error) return errno;
        return error;
    }
    const int error = SysFdatasyncCall(move->infoFile) == 0 ? 0 : errno;
    if (!CloseKept(&move->infoFile) && !error) return errno;
    return error;
}

// One sync of a batch: an info file, or a trash's info/.
struct SyncItem {
    PendingMove* move;  // null for a folder
    int folderFd;       // the folder, when it is one
    int* error;         // where its errno goes; 0 when it synced
};

// Makes each of `items` on up to `threads` threads, this one among them;
// fewer when no more can be started, or when those started have taken
// every item already. Each sets its own error.
void RunSyncs(std::vector<SyncItem>* items, unsigned threads) {
    std::atomic<size_t> next{0};
    auto work = [items, &next] {
        for (;;) {
            const size_t at = next.fetch_add(1);
            if (at >= items->size()) return;
            SyncItem& item = (*items)[at];
            if (item.move) {
                *item.error = SyncInfoFile(item.move);
            } else {
                *item.error = SysFsyncCall(item.folderFd) == 0 ? 0 : errno;
            }
        }
    };
    // A thread costs about ten system calls and tens of microseconds to
    // start: one for every kSyncsPerThread syncs, so that a small batch
    // is synced in turn on this thread, and a large one from many.
    std::vector<std::thread> helpers;
    const unsigned wanted = std::min<size_t>(
        threads, (items->size() + kSyncsPerThread - 1) / kSyncsPerThread);
    for (unsigned at = 1; at < wanted && next.load() < items->size(); ++at) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer make them
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

// Starts the syncs for the prepared moves among `moves`, on a thread of
// their own, or with `now` on this one before it returns.
void BeginInfoSync(PendingMove* moves, size_t count, InfoSync* sync, int now) {
    sync->trashes.clear();
    sync->folderErrors.clear();
    sync->fileErrors.assign(count, 0);
    std::vector<size_t> files;
    for (size_t at = 0; at < count; ++at) {
        const PendingMove& move = moves[at];
        if (!move.prepared || move.durable || !move.trash->durable) continue;
        files.push_back(at);
        if (std::find(sync->trashes.begin(), sync->trashes.end(), move.trash) ==
            sync->trashes.end()) {
            sync->trashes.push_back(move.trash);
        }
    }
    if (sync->trashes.empty()) return;
    sync->folderErrors.assign(sync->trashes.size(), 0);
    // Each sync is counted, and its fault decided, as it is made, on
    // whichever thread makes it. The folders come first, so that their
    // syncs begin while the files' are issued; all of them were made
    // before any sync begins, so each sync covers what it must whenever
    // it runs.
    auto run = [sync, moves, files] {
        std::vector<SyncItem> items;
        unsigned threads = 1;
        for (size_t at = 0; at < sync->trashes.size(); ++at) {
            const int fd = sync->trashes[at]->infoFd;
            items.push_back({nullptr, fd, &sync->folderErrors[at]});
            if (!InMemory(fd)) threads = kSyncThreads;
        }
        for (const size_t at : files) {
            items.push_back({&moves[at], -1, &sync->fileErrors[at]});
        }
        // One info file is synced on this thread alone: a thread of its
        // own would cost more than the two syncs made in turn.
        RunSyncs(&items, files.size() < 2 ? 1 : threads);
    };
    if (now) {
        run();
        return;
    }
    try {
        sync->worker = std::thread(run);
    } catch (const std::system_error&) {
        run();  // no thread to be had (EAGAIN): synced here, as durable
    }
}

}  // namespace

void StartInfoSync(PendingMove* moves, size_t count, InfoSync* sync) {
    BeginInfoSync(moves, count, sync, 0);
}

int FinishInfoSync(PendingMove* moves, size_t count, InfoSync* sync,
                   std::string* reason) {
    if (sync->worker.joinable()) sync->worker.join();
    int error = 0;
    for (size_t at = 0; at < count; ++at) {
        PendingMove& move = moves[at];
        // A move of a trash that is not made durable held no info file
        // open; one left open for any reason is closed here.
        CloseKept(&move.infoFile);
        if (!move.prepared || move.durable) continue;
        int failed = at < sync->fileErrors.size() ? sync->fileErrors[at] : 0;
        for (size_t known = 0; known < sync->trashes.size(); ++known) {
            if (sync->trashes[known] == move.trash &&
                sync->folderErrors[known]) {
                failed = sync->folderErrors[known];
            }
        }
        if (failed) {
            error = failed;
        } else {
            move.durable = 1;
        }
    }
    sync->trashes.clear();
    sync->fileErrors.clear();
    if (!error) return 1;
    *reason =
        Format(_("cannot make its info file durable: %s"), strerror(error));
    return 0;
}

int MakeInfoDurable(PendingMove* moves, size_t count, std::string* reason) {
    // Waited for at once: synced from this thread, with no worker started.
    InfoSync sync;
    BeginInfoSync(moves, count, &sync, 1);
    return FinishInfoSync(moves, count, &sync, reason);
}

int SyncTrashes(TrashSet* set, std::vector<std::string>* reasons) {
    std::vector<TrashDir*> used;
    if (set->home.usable) used.push_back(&set->home);
    for (auto& volume : set->volumes) {
        if (volume.second.usable) used.push_back(&volume.second);
    }
    int all = 1;
    for (TrashDir* trash : used) {
        if (!trash->durable || trash->moved == 0) continue;
        if (!SyncFolders(trash)) {
            all = 0;
            reasons->push_back(
                Format(_("cannot make the trash folder '%s' durable: %s"),
                       ShownName(trash->path).c_str(), strerror(errno)));
        }
    }
    return all;
}
