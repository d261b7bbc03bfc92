// SIGINT, SIGTERM and SIGHUP during a trash request: each only asks the
// request to stop after the entry in hand, as RequestStop does for a
// thread of the program (a progress dialog that was closed). Nothing else
// here.
#include <signal.h>

#include <atomic>

#include "platform/posix/trash/trash_parts.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written by a signal handler and by other threads: a lock-free atomic is
// safe for both.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a stop must be recordable in a signal handler");
struct sigaction saved[kStopSignalCount];

void AskToStop(int signal) {
    stopSignal = signal;
}

}  // namespace

void RequestStop(int signal) {
    stopSignal = signal;
}

int StopRequested() {
    return stopSignal;
}

void BeginStopSignals() {
    stopSignal = 0;
    struct sigaction catcher = {};
    catcher.sa_handler = AskToStop;
    sigemptyset(&catcher.sa_mask);
    // Calls in progress go on: an info file half written would be worse
    // than a stop a moment later.
    catcher.sa_flags = SA_RESTART;
    for (int i = 0; i < kStopSignalCount; ++i) {
        sigaction(kStopSignals[i], &catcher, &saved[i]);
    }
}

void EndStopSignals() {
    for (int i = 0; i < kStopSignalCount; ++i) {
        sigaction(kStopSignals[i], &saved[i], nullptr);
    }
}
