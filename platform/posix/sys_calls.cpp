// The table of the POSIX layer's system calls and its faults.
#include "platform/posix/sys_calls.h"

SysCallEntry SysCallTable[SysCallKinds] = {
    {"openat", 0, -1, 0, 0},    {"renameat2", 0, -1, 0, 0},
    {"renameat", 0, -1, 0, 0},  {"write", 0, -1, 0, 0},
    {"read", 0, -1, 0, 0},      {"close", 0, -1, 0, 0},
    {"mkdirat", 0, -1, 0, 0},   {"unlinkat", 0, -1, 0, 0},
    {"fstatat", 0, -1, 0, 0},   {"statx", 0, -1, 0, 0},
    {"fdopendir", 0, -1, 0, 0}, {"readdir", 0, -1, 0, 0},
    {"poll", 0, -1, 0, 0},      {"syncfs", 0, -1, 0, 0},
    {"fsync", 0, -1, 0, 0},
};

void (*SysCallHook)(SysCall call) = nullptr;

void SysInjectFault(SysCall call, int countdown, int persist, int error) {
    SysCallEntry& entry = SysCallTable[call];
    entry.countdown = countdown;
    entry.persist = persist;
    entry.error = error;
}

void SysResetFaults() {
    SysCallHook = nullptr;
    for (SysCallEntry& entry : SysCallTable) {
        entry.calls = 0;
        entry.countdown = -1;
        entry.persist = 0;
        entry.error = 0;
    }
}
