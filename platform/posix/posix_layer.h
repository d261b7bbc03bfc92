// What the files of the POSIX layer share with each other; the core never
// includes this.
#ifndef BINIT_PLATFORM_POSIX_POSIX_LAYER_H
#define BINIT_PLATFORM_POSIX_POSIX_LAYER_H

#include "common/win32.h"
#include "platform/posix/trash/trash.h"

// The Win32 error code for an errno value. The layer's one conversion.
DWORD Win32ErrorFromErrno(int error);

// 1 when the folder `name` in `folderFd` (or AT_FDCWD) is the root of a
// mount, which Windows would show as a volume mounted on a folder.
int IsMountRoot(int folderFd, const char* name);

// What the folder listings of this run saw, for the request that follows
// them; ForgetListings starts the record over.
ListingSeen& Listings();
void ForgetListings();

#endif  // BINIT_PLATFORM_POSIX_POSIX_LAYER_H
