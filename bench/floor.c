/* The floor of the benchmarks: the least a tool that empties a folder into
 * the freedesktop.org Trash can do while keeping a tool's promises. It lists
 * FOLDER once and sends each entry directly inside it whole: create its info
 * file with O_EXCL, write it, make it durable, rename the entry into files/;
 * at the end files/ and info/ are made durable. Each entry keeps its own
 * name in the trash, which starts empty, so no search for a free name is
 * needed (numbered names would cost more: taken in readdir order, names
 * already in the hash order of the directory index go into files/ at its
 * end). Like any tool it makes the trash when it is missing.
 *
 * The entries go in batches, as many as the open-file limit allows: every
 * info file of a batch is written, the batch is made durable, then its
 * entries are renamed. THREADS threads share each batch, each writing,
 * syncing and renaming its own slice of it.
 *
 * How the info files of a batch are made durable (--sync):
 *   none       nothing is made durable.
 *   syncfs     one syncfs of the trash's file system a batch and at the end
 *              (it writes every program's unwritten data there as well).
 *   fdatasync  fdatasync of each info file, then fsync of info/.
 *   sfr        sync_file_range(WRITE) of each file as it is written, then
 *              fdatasync of each, then fsync of info/.
 *   sfr-one    sync_file_range(WRITE) of each file as it is written, a wait
 *              for that write of each, then a change to info/ (its times)
 *              and one fsync of it: enough only where one journal commit
 *              carries every metadata change made before it (ext4 with a
 *              journal, xfs). Without the change, fsync of info/ commits
 *              only up to info/'s own last change, which may come before
 *              the files' sizes reach the journal.
 *   folders    fsync of info/ alone: the files' data is not waited for, so
 *              it keeps no promise under delayed allocation; a lower bound.
 * Every method but none and syncfs ends with fsync of files/ and info/.
 *
 * Usage: floor [--sync=METHOD] [--threads=N] TRASH FOLDER */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum Method { kNone, kSyncfs, kFdatasync, kSfr, kSfrOne, kFolders };

struct Floor {
    enum Method method;
    int threads;
    int filesFd, infoFd, folderFd;
    const char* folder;
    char** names;
    size_t count;
    size_t batchStart, batchEnd; /* the batch in hand */
    int* fds;                    /* an info file's descriptor, by name */
    pthread_barrier_t barrier;
    int failed;
};

struct Slice {
    struct Floor* floor;
    int index;
};

/* Makes folder unless it is there. Returns 0, or 1 on failure. */
static int MakeFolder(const char* folder) {
    return mkdir(folder, 0700) != 0 && errno != EEXIST;
}

/* Whether the method waits on each info file through its descriptor. */
static int KeepsDescriptors(enum Method method) {
    return method == kFdatasync || method == kSfr || method == kSfrOne;
}

/* Creates and writes the info file of names[n], leaving its descriptor in
 * fds[n] where the method syncs it later. Returns 0, or 1 on failure. */
static int WriteInfo(struct Floor* floor, size_t n) {
    char infoName[300], text[8400];
    snprintf(infoName, sizeof infoName, "%s.trashinfo", floor->names[n]);
    int fd = openat(floor->infoFd, infoName,
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    int length = snprintf(text, sizeof text,
                          "[Trash Info]\nPath=%s/%s\n"
                          "DeletionDate=2026-12-22T00:00:00\n",
                          floor->folder, floor->names[n]);
    if (write(fd, text, length) != length) return 1;
    if (floor->method == kSfr || floor->method == kSfrOne) {
        if (sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return 1;
    }
    if (KeepsDescriptors(floor->method)) {
        floor->fds[n] = fd;
        return 0;
    }
    return close(fd) != 0;
}

/* Waits until the info file of names[n] is durable as the method has it,
 * and closes it. Returns 0, or 1 on failure. */
static int SyncInfo(struct Floor* floor, size_t n) {
    int fd = floor->fds[n], failed = 0;
    if (floor->method == kSfrOne) {
        failed = sync_file_range(fd, 0, 0,
                                 SYNC_FILE_RANGE_WAIT_BEFORE |
                                     SYNC_FILE_RANGE_WRITE |
                                     SYNC_FILE_RANGE_WAIT_AFTER) != 0;
    } else {
        failed = fdatasync(fd) != 0;
    }
    return close(fd) != 0 || failed;
}

/* Makes what the batch wrote durable before its renames, on one thread.
 * Returns 0, or 1 on failure. */
static int SyncBatch(struct Floor* floor) {
    switch (floor->method) {
        case kNone:
            return 0;
        case kSyncfs:
            return syncfs(floor->infoFd) != 0;
        case kSfrOne:
            /* The info files' sizes and extents reach the journal as their
             * writes complete, possibly after info/ last changed; fsync of
             * a folder commits only up to the folder's own last change. A
             * change to info/ made now puts it after all of them. */
            if (futimens(floor->infoFd, NULL) != 0) return 1;
            return fsync(floor->infoFd) != 0;
        default:
            return fsync(floor->infoFd) != 0;
    }
}

/* Makes files/ and info/ durable after the last rename. Returns 0, or 1 on
 * failure. */
static int SyncEnd(struct Floor* floor) {
    switch (floor->method) {
        case kNone:
            return 0;
        case kSyncfs:
            return syncfs(floor->infoFd) != 0;
        default:
            return fsync(floor->filesFd) != 0 || fsync(floor->infoFd) != 0;
    }
}

/* The part [*start, *end) of the batch in hand that thread `index` does. */
static void SliceOf(struct Floor* floor, int index, size_t* start,
                    size_t* end) {
    size_t size = floor->batchEnd - floor->batchStart;
    *start = floor->batchStart + size * index / floor->threads;
    *end = floor->batchStart + size * (index + 1) / floor->threads;
}

/* One thread's share of every batch: write and sync its slice, then, once
 * the request's thread has made the batch durable, rename it. Sets
 * floor->failed on failure; returns NULL. */
static void* RunSlices(void* argument) {
    struct Slice* slice = argument;
    struct Floor* floor = slice->floor;
    for (;;) {
        pthread_barrier_wait(&floor->barrier); /* a batch is set */
        if (floor->batchStart >= floor->count) return NULL;
        size_t start, end;
        SliceOf(floor, slice->index, &start, &end);
        int failed = 0;
        for (size_t n = start; n < end && !failed; ++n)
            failed = WriteInfo(floor, n);
        if (KeepsDescriptors(floor->method)) {
            for (size_t n = start; n < end && !failed; ++n)
                failed = SyncInfo(floor, n);
        }
        if (failed) floor->failed = 1;
        pthread_barrier_wait(&floor->barrier); /* the batch is written */
        pthread_barrier_wait(&floor->barrier); /* the batch is durable */
        for (size_t n = start; n < end && !floor->failed; ++n) {
            if (renameat(floor->folderFd, floor->names[n], floor->filesFd,
                         floor->names[n]) != 0)
                floor->failed = 1;
        }
        pthread_barrier_wait(&floor->barrier); /* the batch is done */
    }
}

/* Reads the names directly inside folder into floor. The names are read
 * first: a listing that changes under readdir may skip entries. Returns 0,
 * or 1 on failure. */
static int ListFolder(struct Floor* floor, DIR* listing) {
    size_t capacity = 1024;
    floor->count = 0;
    floor->names = malloc(capacity * sizeof *floor->names);
    if (!floor->names) return 1;
    for (struct dirent* entry; (entry = readdir(listing));) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (floor->count == capacity) {
            char** wider =
                realloc(floor->names, (capacity *= 2) * sizeof *floor->names);
            if (!wider) return 1;
            floor->names = wider;
        }
        if (!(floor->names[floor->count++] = strdup(name))) return 1;
    }
    return 0;
}

/* How many info files a batch may hold open at once: all of them where the
 * method keeps none open or the limit (raised as far as allowed) holds
 * them. */
static size_t BatchSize(struct Floor* floor) {
    if (!KeepsDescriptors(floor->method) || floor->count == 0)
        return floor->count ? floor->count : 1;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        rlim_t want = floor->count + 64;
        if (limit.rlim_max != RLIM_INFINITY && want > limit.rlim_max)
            want = limit.rlim_max;
        if (want > limit.rlim_cur) {
            limit.rlim_cur = want;
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    size_t room = limit.rlim_cur > 128 ? limit.rlim_cur - 64 : 64;
    return room < floor->count ? room : floor->count;
}

/* Trashes each entry directly inside floor->folder, whole, batch by batch.
 * Returns 0, or 1 on failure. */
static int TrashTopEntries(struct Floor* floor) {
    DIR* listing = opendir(floor->folder);
    if (!listing || ListFolder(floor, listing)) return 1;
    floor->folderFd = dirfd(listing);
    floor->fds = calloc(floor->count + 1, sizeof *floor->fds);
    if (!floor->fds) return 1;
    size_t batch = BatchSize(floor);
    pthread_barrier_init(&floor->barrier, NULL, floor->threads + 1);
    pthread_t* threads = calloc(floor->threads, sizeof *threads);
    struct Slice* slices = calloc(floor->threads, sizeof *slices);
    if (!threads || !slices) return 1;
    floor->batchStart = floor->batchEnd = 0;
    for (int t = 0; t < floor->threads; ++t) {
        slices[t].floor = floor;
        slices[t].index = t;
        if (pthread_create(&threads[t], NULL, RunSlices, &slices[t]) != 0)
            return 1;
    }
    for (;;) {
        floor->batchStart = floor->batchEnd;
        floor->batchEnd = floor->batchStart + batch < floor->count
                              ? floor->batchStart + batch
                              : floor->count;
        pthread_barrier_wait(&floor->barrier); /* a batch is set */
        if (floor->batchStart >= floor->count) break;
        pthread_barrier_wait(&floor->barrier); /* written */
        if (!floor->failed && SyncBatch(floor)) floor->failed = 1;
        pthread_barrier_wait(&floor->barrier); /* durable */
        pthread_barrier_wait(&floor->barrier); /* renamed */
        if (floor->failed) break;
    }
    if (floor->failed) {
        /* The threads wait at the next batch's barrier: the process ends. */
        return 1;
    }
    for (int t = 0; t < floor->threads; ++t) pthread_join(threads[t], NULL);
    if (SyncEnd(floor)) return 1;
    return closedir(listing) != 0;
}

/* The method named `name`; -1 when there is none of that name. */
static int MethodNamed(const char* name) {
    static const char* const names[] = {"none", "syncfs",  "fdatasync",
                                        "sfr",  "sfr-one", "folders"};
    for (int m = 0; m < (int)(sizeof names / sizeof *names); ++m) {
        if (!strcmp(name, names[m])) return m;
    }
    return -1;
}

int main(int argc, char** argv) {
    struct Floor floor = {.method = kNone, .threads = 1};
    int arg = 1;
    for (; arg < argc && !strncmp(argv[arg], "--", 2); ++arg) {
        if (!strncmp(argv[arg], "--sync=", 7)) {
            int method = MethodNamed(argv[arg] + 7);
            if (method < 0) return 2;
            floor.method = method;
        } else if (!strncmp(argv[arg], "--threads=", 10)) {
            floor.threads = atoi(argv[arg] + 10);
            if (floor.threads < 1 || floor.threads > 64) return 2;
        } else {
            return 2;
        }
    }
    if (argc - arg != 2) return 2;
    char files[4096], info[4096];
    snprintf(files, sizeof files, "%s/files", argv[arg]);
    snprintf(info, sizeof info, "%s/info", argv[arg]);
    if (MakeFolder(argv[arg]) || MakeFolder(files) || MakeFolder(info))
        return 1;
    floor.filesFd = open(files, O_DIRECTORY | O_CLOEXEC);
    floor.infoFd = open(info, O_DIRECTORY | O_CLOEXEC);
    if (floor.filesFd < 0 || floor.infoFd < 0) return 1;
    floor.folder = argv[arg + 1];
    return TrashTopEntries(&floor);
}
