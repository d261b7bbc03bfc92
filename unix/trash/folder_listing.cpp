// Reading a folder's entries once, through the system-call table.
#include "unix/trash/folder_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "unix/trash/sys_calls.h"

void Listing::Truncate(size_t size) {
    if (size >= starts_.size()) return;
    names_.resize(starts_[size]);
    starts_.resize(size);
    types_.resize(size);
}

int Listing::Add(const char* name, size_t length, unsigned char type) {
    if (names_.size() + length + 1 > UINT32_MAX) return 0;
    starts_.push_back(static_cast<uint32_t>(names_.size()));
    names_.append(name, length);
    names_ += '\0';
    types_.push_back(type);
    return 1;
}

int ReadListing(int fd, Listing* listing, int* error) {
    *listing = Listing();
    // A descriptor of its own, so that the listing starts at the first
    // entry and closing it leaves `fd` open.
    const int own = SysOpenatCall(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        *error = errno;
        return 0;
    }
    DIR* stream = SysFdopendirCall(own);
    if (!stream) {
        *error = errno;
        SysCloseCall(own);
        return 0;
    }
    int ok = 1;
    for (;;) {
        errno = 0;
        const struct dirent* entry = SysReaddirCall(stream);
        if (!entry) {
            // readdir tells the end from a failure by errno alone.
            if (errno != 0) {
                *error = errno;
                ok = 0;
            }
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' &&
            (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        if (!listing->Add(name, strlen(name), entry->d_type)) {
            *error = EOVERFLOW;
            ok = 0;
            break;
        }
    }
    closedir(stream);
    return ok;
}
