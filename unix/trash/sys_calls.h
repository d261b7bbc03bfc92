// The system calls of the POSIX layer, called through one table so that a
// test can make any of them fail at the moment it chooses: once a
// countdown of successful calls has run out, with a given errno, once or
// for good, and can run a hook of its own before any call. The calls
// themselves are the C library's, unchanged; with no fault armed each
// costs one test of a counter and one of the hook.
#ifndef BINIT_UNIX_TRASH_SYS_CALLS_H
#define BINIT_UNIX_TRASH_SYS_CALLS_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum SysCall {
    SysOpenat,
    SysRenameat2,
    SysRenameat,
    SysWrite,
    SysRead,
    SysClose,
    SysMkdirat,
    SysUnlinkat,
    SysFstatat,
    SysStatx,
    SysFdopendir,
    SysReaddir,
    SysPoll,
    SysSyncfs,
    SysFsync,
    SysCallKinds
};

struct SysCallEntry {
    const char* name;
    int calls;      // made since the last SysResetFaults
    int countdown;  // successful calls left before the fault; -1: none armed
    int persist;    // after the fault, every later call fails too
    int error;      // the errno of a failed call
};

// One entry for each SysCall, in that order.
extern SysCallEntry SysCallTable[SysCallKinds];

// Arms a fault: once `countdown` more calls of `call` have succeeded, the
// next fails with `error`; with `persist`, every later one fails too.
// Arming again replaces the fault of that call.
void SysInjectFault(SysCall call, int countdown, int persist, int error);

// Disarms every fault and sets every count back to 0.
void SysResetFaults();

// Called, when set, before each call is made: a test's way to change the
// world at a chosen moment of a request (a mount made while it runs).
// SysResetFaults clears it.
extern void (*SysCallHook)(SysCall call);

// Runs the test's hook for `call`, one thread at a time, so that a hook
// keeps its own state without locks of its own.
void SysRunHook(SysCall call);

// The armed fault's countdown of `entry`, taken by one thread at a time:
// 1, with errno set, when this call is the one to fail.
int SysArmedFails(SysCallEntry& entry);

// 1, with errno set, when the call of kind `call` about to be made must
// fail. Counts the call. Threads of one request may call at once: the
// count is atomic, and a test's hook runs on whichever thread calls.
inline int SysFails(SysCall call) {
    SysCallEntry& entry = SysCallTable[call];
    __atomic_add_fetch(&entry.calls, 1, __ATOMIC_RELAXED);
    if (__atomic_load_n(&SysCallHook, __ATOMIC_ACQUIRE)) SysRunHook(call);
    if (__atomic_load_n(&entry.countdown, __ATOMIC_ACQUIRE) < 0) return 0;
    return SysArmedFails(entry);
}

// Each wrapper returns what the C library's call returns, or its failure
// value with the armed errno.
inline int SysOpenatCall(int folder, const char* path, int flags,
                         mode_t mode = 0) {
    return SysFails(SysOpenat) ? -1 : openat(folder, path, flags, mode);
}
inline int SysRenameat2Call(int from, const char* name, int to,
                            const char* newName, unsigned flags) {
    return SysFails(SysRenameat2) ? -1
                                  : renameat2(from, name, to, newName, flags);
}
// The plain rename, for file systems without RENAME_NOREPLACE.
inline int SysRenameatCall(int from, const char* name, int to,
                           const char* newName) {
    return SysFails(SysRenameat) ? -1 : renameat(from, name, to, newName);
}
inline ssize_t SysWriteCall(int fd, const void* data, size_t size) {
    return SysFails(SysWrite) ? -1 : write(fd, data, size);
}
// A close that fails still releases the descriptor, as Linux's does.
inline int SysCloseCall(int fd) {
    if (SysFails(SysClose)) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return close(fd);
}
inline ssize_t SysReadCall(int fd, void* data, size_t size) {
    return SysFails(SysRead) ? -1 : read(fd, data, size);
}
inline int SysMkdiratCall(int folder, const char* path, mode_t mode) {
    return SysFails(SysMkdirat) ? -1 : mkdirat(folder, path, mode);
}
inline int SysUnlinkatCall(int folder, const char* path, int flags) {
    return SysFails(SysUnlinkat) ? -1 : unlinkat(folder, path, flags);
}
inline int SysFstatatCall(int folder, const char* path, struct stat* about,
                          int flags) {
    return SysFails(SysFstatat) ? -1 : fstatat(folder, path, about, flags);
}
inline int SysStatxCall(int folder, const char* path, int flags, unsigned mask,
                        struct statx* about) {
    return SysFails(SysStatx) ? -1 : statx(folder, path, flags, mask, about);
}
inline DIR* SysFdopendirCall(int fd) {
    return SysFails(SysFdopendir) ? nullptr : fdopendir(fd);
}
// readdir tells its end from a failure only by errno, so a fault sets it.
inline struct dirent* SysReaddirCall(DIR* folder) {
    return SysFails(SysReaddir) ? nullptr : readdir(folder);
}

inline int SysPollCall(struct pollfd* fds, nfds_t count, int timeout) {
    return SysFails(SysPoll) ? -1 : poll(fds, count, timeout);
}

// Writes back every dirty file of the file system `fd` lies on and commits
// its journal; since Linux 5.8 a writeback error met there is returned.
inline int SysSyncfsCall(int fd) {
    return SysFails(SysSyncfs) ? -1 : syncfs(fd);
}
// For a folder: its entries (names made or renamed in it) made durable.
inline int SysFsyncCall(int fd) {
    return SysFails(SysFsync) ? -1 : fsync(fd);
}

#endif  // BINIT_UNIX_TRASH_SYS_CALLS_H
