// Info files held open from their write to their sync, so that the sync
// needs no second open: a budget shared by every move of the process.
#ifndef BINIT_UNIX_TRASH_KEPT_FILES_H
#define BINIT_UNIX_TRASH_KEPT_FILES_H

// 1 when one more info file may be held open until its sync: at most 2048
// at once, and no more than a quarter of the open-file limit. 0 when the
// budget is spent; the file is then closed after its write, and its sync
// opens it by name.
int MayKeepOpen();

// Gives back the place MayKeepOpen granted, for a file that was not kept
// after all (its write failed).
void GiveBackKept();

// Closes the kept descriptor `*fd`, if any, sets it to -1 and gives back
// its place. Returns 0 with errno set when the close fails (on some file
// systems it reports a failed write); the descriptor is released either
// way.
int CloseKept(int* fd);

#endif  // BINIT_UNIX_TRASH_KEPT_FILES_H
