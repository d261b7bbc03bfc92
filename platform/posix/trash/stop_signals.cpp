// SIGINT, SIGTERM and SIGHUP during a trash request: each only asks the
// request to stop after the entry in hand. Nothing else here.
#include <signal.h>

#include "platform/posix/trash/trash_parts.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t stopSignal = 0;
struct sigaction saved[kStopSignalCount];
int caught[kStopSignalCount];

void AskToStop(int signal) {
    stopSignal = signal;
}

}  // namespace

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
        caught[i] = 0;
        if (sigaction(kStopSignals[i], nullptr, &saved[i]) != 0) continue;
        // nohup and `trap '' HUP` ask for the signal to be ignored; a
        // request that stopped for it would defeat them.
        if (saved[i].sa_handler == SIG_IGN) continue;
        caught[i] = sigaction(kStopSignals[i], &catcher, nullptr) == 0;
    }
}

void EndStopSignals() {
    for (int i = 0; i < kStopSignalCount; ++i) {
        if (caught[i]) sigaction(kStopSignals[i], &saved[i], nullptr);
        caught[i] = 0;
    }
}
