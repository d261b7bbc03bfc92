// Making a trash durable: the info files of a batch before their entries
// move, and files/ and info/ once at the end of a request. One syncfs
// writes back a batch of info files for about the cost of one fdatasync,
// on ext4 and xfs alike, so a batch costs one journal commit.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/posix/path_text.h"
#include "platform/posix/report.h"
#include "platform/posix/sys_calls.h"
#include "platform/posix/trash/trash_parts.h"

namespace {

// Makes the info files written into `trash` so far, and their names,
// durable. Returns 0 with errno set.
int SyncInfo(TrashDir* trash) {
    return SysSyncfsCall(trash->infoFd) == 0 &&
           SysFsyncCall(trash->infoFd) == 0;
}

// files/ and info/ of `trash` fsynced. Returns 0 with errno set.
int SyncFolders(TrashDir* trash) {
    return SysFsyncCall(trash->filesFd) == 0 &&
           SysFsyncCall(trash->infoFd) == 0;
}

}  // namespace

int MakeInfoDurable(PendingMove* moves, size_t count, std::string* reason) {
    std::vector<TrashDir*> synced, failed;
    int error = 0;
    for (size_t at = 0; at < count; ++at) {
        PendingMove& move = moves[at];
        if (!move.prepared || move.durable) continue;
        TrashDir* trash = move.trash;
        if (!trash->durable) {
            move.durable = 1;
            continue;
        }
        auto has = [trash](const std::vector<TrashDir*>& list) {
            for (TrashDir* known : list) {
                if (known == trash) return true;
            }
            return false;
        };
        if (has(failed)) continue;
        if (!has(synced)) {
            if (!SyncInfo(trash)) {
                error = errno;
                failed.push_back(trash);
                continue;
            }
            synced.push_back(trash);
        }
        move.durable = 1;
    }
    if (failed.empty()) return 1;
    *reason =
        std::string("cannot make its info file durable: ") + strerror(error);
    return 0;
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
            reasons->push_back("cannot make the trash folder '" +
                               ShownName(trash->path) +
                               "' durable: " + strerror(errno));
        }
    }
    return all;
}
