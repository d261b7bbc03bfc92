// Making a trash durable: the info files of a batch before their entries
// move, and files/ and info/ once at the end of a request. One syncfs
// writes back a batch of info files for about the cost of one fdatasync,
// on ext4 and xfs alike, so a batch costs one journal commit.
#include "unix/trash/trash_sync.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"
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

}  // namespace

namespace {

// Starts the syncs for the prepared moves among `moves`, on a thread of
// their own, or with `now` on this one before it returns.
void BeginInfoSync(PendingMove* moves, size_t count, InfoSync* sync, int now) {
    sync->trashes.clear();
    sync->fds.clear();
    sync->errors.clear();
    for (size_t at = 0; at < count; ++at) {
        const PendingMove& move = moves[at];
        if (!move.prepared || move.durable || !move.trash->durable) continue;
        int known = 0;
        for (TrashDir* trash : sync->trashes) known |= trash == move.trash;
        if (known) continue;
        sync->trashes.push_back(move.trash);
        sync->fds.push_back(move.trash->infoFd);
        sync->errors.push_back(0);
    }
    if (sync->trashes.empty()) return;
    // Each sync is counted, and its fault decided, as it is made, on
    // whichever thread makes it.
    auto run = [sync] {
        for (size_t at = 0; at < sync->fds.size(); ++at) {
            if (SysSyncfsCall(sync->fds[at]) != 0 ||
                SysFsyncCall(sync->fds[at]) != 0) {
                sync->errors[at] = errno;
            }
        }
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
        if (!move.prepared || move.durable) continue;
        int failed = 0;
        for (size_t known = 0; known < sync->trashes.size(); ++known) {
            if (sync->trashes[known] == move.trash && sync->errors[known]) {
                failed = sync->errors[known];
            }
        }
        if (failed) {
            error = failed;
        } else {
            move.durable = 1;
        }
    }
    sync->trashes.clear();
    if (!error) return 1;
    *reason =
        Format(_("cannot make its info file durable: %s"), strerror(error));
    return 0;
}

int MakeInfoDurable(PendingMove* moves, size_t count, std::string* reason) {
    // Waited for at once: synced on this thread, with no thread started.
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
