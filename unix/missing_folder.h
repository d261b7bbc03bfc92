// What --force forgives: a FOLDER that is not there at all, as `rm -f`
// forgives a missing file.
#ifndef BINIT_UNIX_MISSING_FOLDER_H
#define BINIT_UNIX_MISSING_FOLDER_H

#include <string>

// 1 when opening `folder` failed with `error` because nothing is there: no
// entry of that name (a link to nothing included), or a file where a
// folder on the way should be. 0 when something is there that is not a
// folder, or the failure is another (EACCES, ELOOP, EIO): those stay
// errors with --force.
int IsMissingFolder(const std::string& folder, int error);

#endif  // BINIT_UNIX_MISSING_FOLDER_H
