// Telling a FOLDER that is not there from one that cannot be emptied.
#include "unix/missing_folder.h"

#include <errno.h>
#include <sys/stat.h>

int IsMissingFolder(const std::string& folder, int error) {
    if (error != ENOENT && error != ENOTDIR) return 0;
    // ENOTDIR also comes from a file at `folder` itself: that is there.
    struct stat about;
    if (stat(folder.c_str(), &about) == 0) return 0;
    return errno == ENOENT || errno == ENOTDIR;
}
