// The entries of one folder, read once and kept compactly: each name with
// the type its directory entry gave, "." and ".." left out.
#ifndef BINIT_UNIX_TRASH_FOLDER_LISTING_H
#define BINIT_UNIX_TRASH_FOLDER_LISTING_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class Listing {
  public:
    size_t Size() const { return starts_.size(); }
    const char* Name(size_t at) const { return names_.data() + starts_[at]; }
    // DT_DIR, DT_REG, DT_LNK, ... or DT_UNKNOWN where the file system does
    // not tell.
    unsigned char Type(size_t at) const { return types_[at]; }
    void SetType(size_t at, unsigned char type) { types_[at] = type; }
    // Forgets every entry from `size` on.
    void Truncate(size_t size);
    // Adds `name` of `type`. Returns 0 when the listing is full.
    int Add(const char* name, size_t length, unsigned char type);

    std::string error;  // why it could not be read, for a message

  private:
    std::string names_;  // each name followed by a NUL
    std::vector<uint32_t> starts_;
    std::vector<unsigned char> types_;
};

// Reads every entry of the folder open as `fd` into `listing`, from its
// start, through a descriptor of its own. Returns 0 with `error` (an errno)
// when the folder cannot be read to its end: a failed readdir is told from
// the end of the listing.
int ReadListing(int fd, Listing* listing, int* error);

#endif  // BINIT_UNIX_TRASH_FOLDER_LISTING_H
