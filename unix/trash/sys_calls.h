// The system calls of the trash library, called through one table so that a
// test can make any of them fail at the moment it chooses: once a
// countdown of successful calls has run out, with a given errno, once or
// for good, and can run a hook of its own before any call. Each row holds
// the function it calls, the C library's unless a test has put one of its
// own there (to record each call made and what it was made on, or to
// answer in the kernel's place); with no fault armed each call costs one
// test of a counter, one of the hook and one load of that function.
#ifndef BINIT_UNIX_TRASH_SYS_CALLS_H
#define BINIT_UNIX_TRASH_SYS_CALLS_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>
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
    SysFdatasync,
    SysSyncFileRange,
    SysFstatfs,
    SysClockGettime,
    SysCallKinds
};

// A test's function for a row, its type erased; SysCallType gives it
// back.
typedef void (*SysAnyCall)();

struct SysCallEntry {
    const char* name;
    int calls;       // made since the last SysResetFaults
    int countdown;   // successful calls left before the fault; -1: none armed
    int persist;     // after the fault, every later call fails too
    int error;       // the errno of a failed call
    SysAnyCall own;  // a test's function in place of the C library's, or null
};

// One entry for each SysCall, in that order. Set at compile time, so that
// a call made before any constructor runs is already the C library's.
extern SysCallEntry SysCallTable[SysCallKinds];

// openat takes its mode as a variadic argument: its row calls this.
inline int SysOpenatReal(int folder, const char* path, int flags, mode_t mode) {
    return openat(folder, path, flags, mode);
}

// The type of each row's function, and the C library's function for it.
template <SysCall kind>
struct SysCallType;
#define SYS_CALL_TYPE(kind, function, result, ...) \
    template <>                                    \
    struct SysCallType<kind> {                     \
        typedef result (*Fn)(__VA_ARGS__);         \
        static constexpr Fn real = function;       \
    }
SYS_CALL_TYPE(SysOpenat, SysOpenatReal, int, int, const char*, int, mode_t);
SYS_CALL_TYPE(SysRenameat2, renameat2, int, int, const char*, int, const char*,
              unsigned);
SYS_CALL_TYPE(SysRenameat, renameat, int, int, const char*, int, const char*);
SYS_CALL_TYPE(SysWrite, write, ssize_t, int, const void*, size_t);
SYS_CALL_TYPE(SysRead, read, ssize_t, int, void*, size_t);
SYS_CALL_TYPE(SysClose, close, int, int);
SYS_CALL_TYPE(SysMkdirat, mkdirat, int, int, const char*, mode_t);
SYS_CALL_TYPE(SysUnlinkat, unlinkat, int, int, const char*, int);
SYS_CALL_TYPE(SysFstatat, fstatat, int, int, const char*, struct stat*, int);
SYS_CALL_TYPE(SysStatx, statx, int, int, const char*, int, unsigned,
              struct statx*);
SYS_CALL_TYPE(SysFdopendir, fdopendir, DIR*, int);
SYS_CALL_TYPE(SysReaddir, readdir, struct dirent*, DIR*);
SYS_CALL_TYPE(SysPoll, poll, int, struct pollfd*, nfds_t, int);
SYS_CALL_TYPE(SysSyncfs, syncfs, int, int);
SYS_CALL_TYPE(SysFsync, fsync, int, int);
SYS_CALL_TYPE(SysFdatasync, fdatasync, int, int);
SYS_CALL_TYPE(SysSyncFileRange, sync_file_range, int, int, off64_t, off64_t,
              unsigned);
SYS_CALL_TYPE(SysFstatfs, fstatfs, int, int, struct statfs*);
SYS_CALL_TYPE(SysClockGettime, clock_gettime, int, clockid_t, struct timespec*);
#undef SYS_CALL_TYPE

// The function row `kind` calls now: a test's own, or the C library's.
// Any thread may call while a test replaces it: the load is atomic.
template <SysCall kind>
typename SysCallType<kind>::Fn SysCallOf() {
    const SysAnyCall own =
        __atomic_load_n(&SysCallTable[kind].own, __ATOMIC_ACQUIRE);
    return own ? reinterpret_cast<typename SysCallType<kind>::Fn>(own)
               : SysCallType<kind>::real;
}

// Makes row `kind` call `fn` in place of the C library's function, once
// its count, hook and fault are done, until SysResetFaults. `fn` may make
// the call itself with SysCallType<kind>::real.
template <SysCall kind>
void SysReplaceCall(typename SysCallType<kind>::Fn fn) {
    __atomic_store_n(&SysCallTable[kind].own, reinterpret_cast<SysAnyCall>(fn),
                     __ATOMIC_RELEASE);
}

// Arms a fault: once `countdown` more calls of `call` have succeeded, the
// next fails with `error`; with `persist`, every later one fails too.
// Arming again replaces the fault of that call.
void SysInjectFault(SysCall call, int countdown, int persist, int error);

// Disarms every fault, sets every count back to 0 and puts the C
// library's function back in every row.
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

// Each wrapper returns what its row's function returns, or its failure
// value with the armed errno.
inline int SysOpenatCall(int folder, const char* path, int flags,
                         mode_t mode = 0) {
    return SysFails(SysOpenat)
               ? -1
               : SysCallOf<SysOpenat>()(folder, path, flags, mode);
}
inline int SysRenameat2Call(int from, const char* name, int to,
                            const char* newName, unsigned flags) {
    return SysFails(SysRenameat2)
               ? -1
               : SysCallOf<SysRenameat2>()(from, name, to, newName, flags);
}
// The plain rename, for file systems without RENAME_NOREPLACE.
inline int SysRenameatCall(int from, const char* name, int to,
                           const char* newName) {
    return SysFails(SysRenameat)
               ? -1
               : SysCallOf<SysRenameat>()(from, name, to, newName);
}
inline ssize_t SysWriteCall(int fd, const void* data, size_t size) {
    return SysFails(SysWrite) ? -1 : SysCallOf<SysWrite>()(fd, data, size);
}
// A close that fails still releases the descriptor, as Linux's does.
inline int SysCloseCall(int fd) {
    if (SysFails(SysClose)) {
        const int error = errno;
        SysCallOf<SysClose>()(fd);
        errno = error;
        return -1;
    }
    return SysCallOf<SysClose>()(fd);
}
inline ssize_t SysReadCall(int fd, void* data, size_t size) {
    return SysFails(SysRead) ? -1 : SysCallOf<SysRead>()(fd, data, size);
}
inline int SysMkdiratCall(int folder, const char* path, mode_t mode) {
    return SysFails(SysMkdirat) ? -1
                                : SysCallOf<SysMkdirat>()(folder, path, mode);
}
inline int SysUnlinkatCall(int folder, const char* path, int flags) {
    return SysFails(SysUnlinkat)
               ? -1
               : SysCallOf<SysUnlinkat>()(folder, path, flags);
}
inline int SysFstatatCall(int folder, const char* path, struct stat* about,
                          int flags) {
    return SysFails(SysFstatat)
               ? -1
               : SysCallOf<SysFstatat>()(folder, path, about, flags);
}
inline int SysStatxCall(int folder, const char* path, int flags, unsigned mask,
                        struct statx* about) {
    return SysFails(SysStatx)
               ? -1
               : SysCallOf<SysStatx>()(folder, path, flags, mask, about);
}
inline DIR* SysFdopendirCall(int fd) {
    return SysFails(SysFdopendir) ? nullptr : SysCallOf<SysFdopendir>()(fd);
}
// readdir tells its end from a failure only by errno, so a fault sets it.
inline struct dirent* SysReaddirCall(DIR* folder) {
    return SysFails(SysReaddir) ? nullptr : SysCallOf<SysReaddir>()(folder);
}

inline int SysPollCall(struct pollfd* fds, nfds_t count, int timeout) {
    return SysFails(SysPoll) ? -1 : SysCallOf<SysPoll>()(fds, count, timeout);
}

// Writes back every dirty file of the file system `fd` lies on, every
// program's, and commits its journal. The library makes none: its own
// syncs name its own files and folders, and this row lets a test tell.
inline int SysSyncfsCall(int fd) {
    return SysFails(SysSyncfs) ? -1 : SysCallOf<SysSyncfs>()(fd);
}
// For a folder: its entries (names made or renamed in it) made durable.
inline int SysFsyncCall(int fd) {
    return SysFails(SysFsync) ? -1 : SysCallOf<SysFsync>()(fd);
}
// For a file: its data, and what of its inode reading the data needs (its
// size, its blocks), made durable; on a new file, its creation too.
inline int SysFdatasyncCall(int fd) {
    return SysFails(SysFdatasync) ? -1 : SysCallOf<SysFdatasync>()(fd);
}
// With SYNC_FILE_RANGE_WRITE: the writeback of the file's dirty pages
// started, not waited for; it makes nothing durable by itself.
inline int SysSyncFileRangeCall(int fd, off64_t from, off64_t size,
                                unsigned flags) {
    return SysFails(SysSyncFileRange)
               ? -1
               : SysCallOf<SysSyncFileRange>()(fd, from, size, flags);
}
inline int SysFstatfsCall(int fd, struct statfs* about) {
    return SysFails(SysFstatfs) ? -1 : SysCallOf<SysFstatfs>()(fd, about);
}

// The clock a batch is timed by: a test may stop it, so that batches
// close by their count alone.
inline int SysClockGettimeCall(clockid_t clock, struct timespec* now) {
    return SysFails(SysClockGettime) ? -1
                                     : SysCallOf<SysClockGettime>()(clock, now);
}

#endif  // BINIT_UNIX_TRASH_SYS_CALLS_H
