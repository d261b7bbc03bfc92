/* The floor of the benchmarks: the least a tool that empties a folder into
 * the freedesktop.org Trash can do, on one thread. It lists FOLDER once and
 * sends each entry directly inside it whole: create its info file with
 * O_EXCL, write it, close it, rename the entry into files/. Each entry
 * keeps its own name in the trash, which starts empty, so no search for a
 * free name is needed (numbered names would cost more: taken in readdir
 * order, names already in the hash order of the directory index go into
 * files/ at its end). Nothing is made durable. Like any tool it makes the
 * trash when it is missing.
 * Usage: floor TRASH FOLDER */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Makes folder unless it is there. Returns 0, or 1 on failure. */
static int MakeFolder(const char* folder) {
    return mkdir(folder, 0700) != 0 && errno != EEXIST;
}

/* Writes the info file of `name` (relative to folderFd), whose full path
 * is path, then renames it into files/. Returns 0, or 1 on any failure. */
static int TrashEntry(int filesFd, int infoFd, const char* path, int folderFd,
                      const char* name) {
    char infoName[300], text[8400];
    snprintf(infoName, sizeof infoName, "%s.trashinfo", name);
    int fd = openat(infoFd, infoName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    int length = snprintf(text, sizeof text,
                          "[Trash Info]\nPath=%s\n"
                          "DeletionDate=2026-12-22T00:00:00\n",
                          path);
    if (write(fd, text, length) != length || close(fd) != 0) return 1;
    return renameat(folderFd, name, filesFd, name) != 0;
}

/* Trashes each entry directly inside folder, whole. The names are read
 * first: a listing that changes under readdir may skip entries. Returns 0,
 * or 1 on failure. */
static int TrashTopEntries(int filesFd, int infoFd, const char* folder) {
    DIR* listing = opendir(folder);
    if (!listing) return 1;
    size_t count = 0, capacity = 1024;
    char** names = malloc(capacity * sizeof *names);
    if (!names) return 1;
    for (struct dirent* entry; (entry = readdir(listing));) {
        const char* name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (count == capacity) {
            char** wider = realloc(names, (capacity *= 2) * sizeof *names);
            if (!wider) return 1;
            names = wider;
        }
        if (!(names[count++] = strdup(name))) return 1;
    }
    int folderFd = dirfd(listing);
    char path[8192];
    for (size_t n = 0; n < count; ++n) {
        snprintf(path, sizeof path, "%s/%s", folder, names[n]);
        if (TrashEntry(filesFd, infoFd, path, folderFd, names[n])) return 1;
    }
    return closedir(listing) != 0;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char files[4096], info[4096];
    snprintf(files, sizeof files, "%s/files", argv[1]);
    snprintf(info, sizeof info, "%s/info", argv[1]);
    if (MakeFolder(argv[1]) || MakeFolder(files) || MakeFolder(info)) return 1;
    int filesFd = open(files, O_DIRECTORY);
    int infoFd = open(info, O_DIRECTORY);
    if (filesFd < 0 || infoFd < 0) return 1;
    return TrashTopEntries(filesFd, infoFd, argv[2]);
}
