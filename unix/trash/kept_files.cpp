// Info files held open from their write to their sync. The budget is the
// process's, since the open-file limit is: moves of every thread and of
// every folder of a request draw on it.
#include "unix/trash/kept_files.h"

#include <stddef.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>

#include "unix/trash/sys_calls.h"

namespace {

const size_t kMostKept = 2048;
std::atomic<size_t> keptFiles{0};
std::atomic<size_t> keepBudget{0};

}  // namespace

// The budget is read again from the open-file limit whenever none is held
// (between requests, whose limits may differ).
int MayKeepOpen() {
    if (keptFiles.load() == 0) {
        size_t budget = kMostKept;
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
            limit.rlim_cur != RLIM_INFINITY) {
            budget = std::min(budget, static_cast<size_t>(limit.rlim_cur / 4));
        }
        keepBudget.store(budget);
    }
    if (keptFiles.fetch_add(1) < keepBudget.load()) return 1;
    keptFiles.fetch_sub(1);
    return 0;
}

void GiveBackKept() {
    keptFiles.fetch_sub(1);
}

int CloseKept(int* fd) {
    if (*fd < 0) return 1;
    const int kept = *fd;
    *fd = -1;
    keptFiles.fetch_sub(1);
    return SysCloseCall(kept) == 0;
}
