// Real folders for the POSIX layer's and the trash's tests, made fresh and
// removed after, with mounts where they are allowed.
#ifndef BINIT_TESTS_UNIX_TEMP_FOLDER_H
#define BINIT_TESTS_UNIX_TEMP_FOLDER_H

#include <string>

// A new empty folder under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // `relative` under the folder.
    std::string operator/(const std::string& relative) const;

  private:
    std::string path_;
};

// Creates the folder `path` (and its parents), or the file `path` holding
// `text`; a test fails if it cannot.
void MakeFolder(const std::string& path);
void MakeFile(const std::string& path, const std::string& text = "");
void MakeLink(const std::string& target, const std::string& path);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a last link

// True when `target`, its links resolved as opening it resolves them, is
// `folder` or lies inside it; a target that does not exist is judged by the
// folder that would hold it. False for anything else, "" included: a test
// that would run a request on such a target runs its plan alone.
bool LeadsInside(const std::string& folder, const std::string& target);

// Mounts a new tmpfs on `folder`. Returns false where mounting is not
// allowed; the caller then skips.
bool MountTmpfs(const std::string& folder);
// True when this process may mount a tmpfs: tried on the new folder
// `scratch`, which is removed again, before any product code runs.
bool CanMountTmpfs(const std::string& scratch);
// Mounts the folder `from` on `folder` too. False where that is not allowed.
bool BindMount(const std::string& from, const std::string& folder);
void Unmount(const std::string& folder);

#endif  // BINIT_TESTS_UNIX_TEMP_FOLDER_H
