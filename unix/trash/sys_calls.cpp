// The table of the POSIX layer's system calls and its faults.
#include "unix/trash/sys_calls.h"

#include <mutex>

namespace {

// Arming and firing a fault, one thread at a time.
std::mutex faults;
// Running the hook, one thread at a time.
std::mutex hooks;

}  // namespace

// Indexed by SysCall, so a new kind needs its row at the same position. A row left out would be
// filled with zeros, and a countdown of 0 is an armed fault, not an idle one.
SysCallEntry SysCallTable[SysCallKinds] = {
    {"openat", 0, -1, 0, 0, nullptr},
    {"renameat2", 0, -1, 0, 0, nullptr},
    {"renameat", 0, -1, 0, 0, nullptr},
    {"write", 0, -1, 0, 0, nullptr},
    {"read", 0, -1, 0, 0, nullptr},
    {"close", 0, -1, 0, 0, nullptr},
    {"mkdirat", 0, -1, 0, 0, nullptr},
    {"unlinkat", 0, -1, 0, 0, nullptr},
    {"fstatat", 0, -1, 0, 0, nullptr},
    {"statx", 0, -1, 0, 0, nullptr},
    {"fdopendir", 0, -1, 0, 0, nullptr},
    {"readdir", 0, -1, 0, 0, nullptr},
    {"poll", 0, -1, 0, 0, nullptr},
    {"syncfs", 0, -1, 0, 0, nullptr},
    {"fsync", 0, -1, 0, 0, nullptr},
    {"fdatasync", 0, -1, 0, 0, nullptr},
    {"sync_file_range", 0, -1, 0, 0, nullptr},
    {"fstatfs", 0, -1, 0, 0, nullptr},
    {"clock_gettime", 0, -1, 0, 0, nullptr},
};

void (*SysCallHook)(SysCall call) = nullptr;

// The hook is loaded again under the lock, as it may have been cleared since SysFails saw it. The
// lock is not recursive: a hook must not use the wrappers, which would come back here.
void SysRunHook(SysCall call) {
    std::lock_guard<std::mutex> held(hooks);
    void (*hook)(SysCall) = __atomic_load_n(&SysCallHook, __ATOMIC_ACQUIRE);
    if (hook) hook(call);
}

int SysArmedFails(SysCallEntry& entry) {
    std::lock_guard<std::mutex> held(faults);
    // Checked again under the lock, since another thread may have used up the fault after SysFails
    // looked. Armed with 2, two calls pass (2 to 1 to 0) and the third fails.
    if (entry.countdown < 0) return 0;
    if (entry.countdown > 0) {
        __atomic_store_n(&entry.countdown, entry.countdown - 1,
                         __ATOMIC_RELEASE);
        return 0;
    }
    // A persistent fault stays at 0, so every later call fails too.
    if (!entry.persist)
        __atomic_store_n(&entry.countdown, -1, __ATOMIC_RELEASE);
    errno = entry.error;
    return 1;
}

void SysInjectFault(SysCall call, int countdown, int persist, int error) {
    std::lock_guard<std::mutex> held(faults);
    SysCallEntry& entry = SysCallTable[call];
    // A thread that sees the new countdown early still waits for the lock in SysArmedFails, and so
    // finds `persist` and `error` set.
    __atomic_store_n(&entry.countdown, countdown, __ATOMIC_RELEASE);
    entry.persist = persist;
    entry.error = error;
}

void SysResetFaults() {
    std::lock_guard<std::mutex> held(faults);
    SysCallHook = nullptr;
    for (SysCallEntry& entry : SysCallTable) {
        entry.calls = 0;
        __atomic_store_n(&entry.countdown, -1, __ATOMIC_RELEASE);
        entry.persist = 0;
        entry.error = 0;
        // With null here, SysCallOf goes back to the C library's function.
        __atomic_store_n(&entry.own, nullptr, __ATOMIC_RELEASE);
    }
}
