// SIGINT, SIGTERM and SIGHUP during a trash request: each only asks the
// request to stop after the entry in hand, as RequestStop does for a
// thread of the program (a progress dialog that was closed). Nothing else
// here.
#include "unix/trash/stop_signals.h"

#include <signal.h>

#include <atomic>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Set by the handler, on whichever thread the signal lands, and read by
// every thread of the request: a lock-free atomic is safe for both.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler needs a lock-free atomic");
struct sigaction saved[kStopSignalCount];
int caught[kStopSignalCount];
// BeginStopSignals not yet ended: only the outermost pair acts.
int depth = 0;

void AskToStop(int signal) {
    stopSignal.store(signal, std::memory_order_relaxed);
}

}  // namespace

void RequestStop(int signal) {
    stopSignal.store(signal, std::memory_order_relaxed);
}

int StopRequested() {
    return stopSignal.load(std::memory_order_relaxed);
}

void BeginStopSignals() {
    if (depth++ > 0) return;
    stopSignal.store(0, std::memory_order_relaxed);
    struct sigaction catcher = {};
    catcher.sa_handler = AskToStop;
    sigemptyset(&catcher.sa_mask);
    // Calls in progress go on: an info file half written would be worse
    // than a stop a moment later.
    catcher.sa_flags = SA_RESTART;
    for (int i = 0; i < kStopSignalCount; ++i) {
        caught[i] = sigaction(kStopSignals[i], &catcher, &saved[i]) == 0;
        // nohup and `trap '' HUP` ask for the signal to be ignored; a
        // request that stopped for it would defeat them. The catcher was
        // there for no longer than this: a signal that came meanwhile
        // asked for a stop that the ignoring says nobody wants, and is
        // forgotten.
        if (caught[i] && saved[i].sa_handler == SIG_IGN) {
            sigaction(kStopSignals[i], &saved[i], nullptr);
            caught[i] = 0;
            int came = kStopSignals[i];
            stopSignal.compare_exchange_strong(came, 0);
        }
    }
}

void EndStopSignals() {
    if (depth == 0 || --depth > 0) return;
    for (int i = 0; i < kStopSignalCount; ++i) {
        if (caught[i]) sigaction(kStopSignals[i], &saved[i], nullptr);
        caught[i] = 0;
    }
}
