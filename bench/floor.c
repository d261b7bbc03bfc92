/* The floor of the benchmarks: only what the freedesktop.org Trash asks for
 * each entry, and nothing else. For each entry: create its info file with
 * O_EXCL, write it, close it, rename the entry into files/. Names in the
 * trash are numbers, so no search for a free name is needed.
 * Usage: floor TRASH < LIST    each path on standard input (one a line, in
 *                              order) goes as its own entry
 *        floor TRASH FOLDER    each entry directly inside FOLDER goes whole,
 *                              one rename with everything below it */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int filesFd, infoFd;

/* Writes the info file of entry n, whose full path is path, then renames
 * `name` (relative to folderFd) into files/. Returns 0, or 1 on any failure. */
static int TrashEntry(unsigned long n, const char* path, int folderFd,
                      const char* name) {
    char infoName[64], text[8400];
    snprintf(infoName, sizeof infoName, "%lu.trashinfo", n);
    int fd = openat(infoFd, infoName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    int length = snprintf(text, sizeof text,
                          "[Trash Info]\nPath=%s\n"
                          "DeletionDate=2026-12-22T00:00:00\n",
                          path);
    if (write(fd, text, length) != length || close(fd) != 0) return 1;
    snprintf(infoName, sizeof infoName, "%lu", n);
    return renameat(folderFd, name, filesFd, infoName) != 0;
}

/* Trashes every path listed on standard input. Returns 0, or 1 on failure. */
static int TrashList(void) {
    char line[8192];
    for (unsigned long n = 0; fgets(line, sizeof line, stdin); ++n) {
        line[strcspn(line, "\n")] = '\0';
        if (TrashEntry(n, line, AT_FDCWD, line)) return 1;
    }
    return 0;
}

/* Trashes each entry directly inside folder, whole. The names are read
 * first: a listing that changes under readdir may skip entries. Returns 0,
 * or 1 on failure. */
static int TrashTopEntries(const char* folder) {
    DIR* listing = opendir(folder);
    if (!listing) return 1;
    size_t count = 0, capacity = 1024;
    char** names = malloc(capacity * sizeof *names);
    for (struct dirent* entry; (entry = readdir(listing));) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (count == capacity)
            names = realloc(names, (capacity *= 2) * sizeof *names);
        names[count++] = strdup(name);
    }
    int folderFd = dirfd(listing);
    char path[8192];
    for (size_t n = 0; n < count; ++n) {
        snprintf(path, sizeof path, "%s/%s", folder, names[n]);
        if (TrashEntry(n, path, folderFd, names[n])) return 1;
    }
    return closedir(listing) != 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    char files[4096], info[4096];
    snprintf(files, sizeof files, "%s/files", argv[1]);
    snprintf(info, sizeof info, "%s/info", argv[1]);
    filesFd = open(files, O_DIRECTORY);
    infoFd = open(info, O_DIRECTORY);
    if (filesFd < 0 || infoFd < 0) return 1;
    return argc == 2 ? TrashList() : TrashTopEntries(argv[2]);
}
