/* The floor of the benchmarks: only what the freedesktop.org Trash asks for
 * each entry, and nothing else. For each path on standard input (one a
 * line, in order): create its info file with O_EXCL, write it, close it,
 * rename the entry into files/. Names in the trash are the line numbers, so
 * no search for a free name is needed.
 * Usage: floor TRASH < LIST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char files[4096], info[4096], line[8192], name[64], text[8400];
    snprintf(files, sizeof files, "%s/files", argv[1]);
    snprintf(info, sizeof info, "%s/info", argv[1]);
    int filesFd = open(files, O_DIRECTORY), infoFd = open(info, O_DIRECTORY);
    if (filesFd < 0 || infoFd < 0) return 1;
    for (unsigned long n = 0; fgets(line, sizeof line, stdin); ++n) {
        line[strcspn(line, "\n")] = '\0';
        snprintf(name, sizeof name, "%lu.trashinfo", n);
        int fd = openat(infoFd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return 1;
        int length = snprintf(text, sizeof text,
                              "[Trash Info]\nPath=%s\n"
                              "DeletionDate=2026-12-22T00:00:00\n",
                              line);
        if (write(fd, text, length) != length || close(fd) != 0) return 1;
        snprintf(name, sizeof name, "%lu", n);
        if (renameat(AT_FDCWD, line, filesFd, name) != 0) return 1;
    }
    return 0;
}
