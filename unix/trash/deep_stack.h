// A stack for the deepest walk of a request: the plan and the run descend
// one call per level, as deep as the deepest level they follow, and the
// main thread's stack (8 MiB by default, and the sanitizers' frames are
// several times larger) is not the request's to size.
#ifndef BINIT_UNIX_TRASH_DEEP_STACK_H
#define BINIT_UNIX_TRASH_DEEP_STACK_H

#include <stddef.h>

#include <functional>

// The stack the walk runs on: room for the deepest level many times over,
// reserved, and taken from memory only as it is used.
const size_t kDeepStackBytes = size_t{128} << 20;

// Runs `work` on a thread of its own with a stack of kDeepStackBytes, and
// waits for it. Where no such thread can be made (no memory, a limit on
// threads), runs it on the calling thread.
void OnDeepStack(const std::function<void()>& work);

// The levels a walk takes on the stack of the thread that starts it: few
// enough for any stack a thread is given, a sanitizer's frames included.
// Most walks end there, and start no thread.
const size_t kLevelsOnCallerStack = 8;

// Runs `work`, the walk of level `depth`, on the calling thread; at level
// kLevelsOnCallerStack, on a deep stack (OnDeepStack), where every level
// below it runs too.
inline void AtLevel(size_t depth, const std::function<void()>& work) {
    if (depth == kLevelsOnCallerStack) {
        OnDeepStack(work);
    } else {
        work();
    }
}

#endif  // BINIT_UNIX_TRASH_DEEP_STACK_H
