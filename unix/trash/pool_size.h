// How many threads move a folder's entries, and from how many entries on.
#ifndef BINIT_UNIX_TRASH_POOL_SIZE_H
#define BINIT_UNIX_TRASH_POOL_SIZE_H

#include "unix/trash/request.h"

// The pool's size for this machine, as BINIT_POOL may set it for tests
// and benchmarks; threads 0 until a folder first needs the pool.
PoolSize ChoosePoolSize();

// The threads of a folder's pool, the machine's cores asked for once.
unsigned PoolThreads(State* state);

#endif  // BINIT_UNIX_TRASH_POOL_SIZE_H
