// How many threads move a folder's entries, and from how many entries on.
#include "unix/trash/pool_size.h"

#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "unix/trash/request.h"

namespace {

// Threads pay where a folder has many entries to move whole: each overlaps
// one entry's info file with another's rename, the file system's rename
// lock being the one thing they wait for, so more than a few only spin.
const unsigned kPoolThreads = 3;
const size_t kPoolThreshold = 128;

}  // namespace

// The pool's size for this machine. BINIT_POOL=THREADS[,FROM] sets it for
// the tests and the benchmarks: THREADS threads from FROM entries on (0 by
// default there, so that small trees exercise the pool). The number of
// cores is asked for when a folder first needs the pool: threads 0.
PoolSize ChoosePoolSize() {
    PoolSize size;
    size.threads = 0;
    size.threshold = kPoolThreshold;
    const char* forced = getenv("BINIT_POOL");
    if (forced && *forced) {
        char* end = nullptr;
        const unsigned long threads = strtoul(forced, &end, 10);
        size.threads =
            threads >= 1 && threads <= 64 ? static_cast<unsigned>(threads) : 0;
        size.threshold = *end == ',' ? strtoul(end + 1, nullptr, 10) : 0;
    }
    return size;
}

unsigned PoolThreads(State* state) {
    if (state->poolSize.threads == 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        state->poolSize.threads =
            cores == 0 ? 1 : std::min(cores, kPoolThreads);
    }
    return state->poolSize.threads;
}
