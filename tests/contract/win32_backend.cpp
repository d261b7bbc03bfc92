// The contract's world on the real Win32: trees built with the system's own
// calls in a new folder under the temporary folder. Each failure of a call
// that builds the tree fails the case, with the call's error.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <winioctl.h>

#include <string>
#include <vector>

#include "tests/contract/backend.h"

namespace {

// Removes `path` and what it holds. A link is removed as a link: its
// target is not entered. Returns false when any entry stays.
bool RemoveTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return DeleteFileA(path.c_str()) != 0;
    }
    bool removed = true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAA record;
        HANDLE listing = FindFirstFileA((path + "\\*").c_str(), &record);
        if (listing != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = record.cFileName;
                if (name == "." || name == "..") continue;
                removed = RemoveTree(path + "\\" + name) && removed;
            } while (FindNextFileA(listing, &record));
            FindClose(listing);
        }
    }
    return RemoveDirectoryA(path.c_str()) && removed;
}

// A symbolic link at `path` to the folder `target`. Returns false, with
// `why` set, when the call fails or reports success and makes nothing.
bool MakeSymbolicLink(const std::string& path, const std::string& target,
                      std::string* why) {
    const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY;
    BOOLEAN made = CreateSymbolicLinkA(
        path.c_str(), target.c_str(),
        flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Windows before 10 1703 refuses the unprivileged flag.
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) {
        made = CreateSymbolicLinkA(path.c_str(), target.c_str(), flags);
    }
    if (!made) {
        *why = "CreateSymbolicLinkA: error " + std::to_string(GetLastError());
        return false;
    }
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *why = "CreateSymbolicLinkA returned TRUE and made no link (error " +
               std::to_string(GetLastError()) + " on reading it back)";
        return false;
    }
    return true;
}

// A junction (a mount point reparse point) at `path` to the folder
// `target`: an empty folder given the reparse data. Returns false, with
// `why` set and the empty folder removed, on failure.
bool MakeJunction(const std::string& path, const std::string& target,
                  std::string* why) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) {
        *why = "CreateDirectoryA: error " + std::to_string(GetLastError());
        return false;
    }
    HANDLE folder = CreateFileA(
        path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *why = "CreateFileA on the junction: error " +
               std::to_string(GetLastError());
        RemoveDirectoryA(path.c_str());
        return false;
    }
    // The NT path of the target, then an empty print name, each with its
    // NUL, after the mount point header: tag, data length, a reserved word
    // and four offsets and lengths in bytes.
    std::wstring names = L"\\??\\";
    names.append(target.begin(), target.end());
    const WORD substitute = static_cast<WORD>(names.size() * sizeof(WCHAR));
    names.push_back(L'\0');
    names.push_back(L'\0');
    std::vector<BYTE> data(16 + names.size() * sizeof(WCHAR));
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD fields[6] = {static_cast<WORD>(data.size() - 8),
                            0,
                            0,
                            substitute,
                            static_cast<WORD>(substitute + sizeof(WCHAR)),
                            0};
    memcpy(&data[0], &tag, sizeof tag);
    memcpy(&data[4], fields, sizeof fields);
    memcpy(&data[16], names.data(), names.size() * sizeof(WCHAR));
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(
        folder, FSCTL_SET_REPARSE_POINT, data.data(),
        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(folder);
    if (!made) {
        *why = "FSCTL_SET_REPARSE_POINT: error " + std::to_string(error);
        RemoveDirectoryA(path.c_str());
        return false;
    }
    return true;
}

// Under Wine, which makes neither through Win32: a symbolic link made by
// the Unix ln, which Wine starts for a path under \\?\unix\, from the
// Unix paths of `path` and `target`. Returns false, with `why` set, when
// it is not Wine or no link is made.
bool MakeUnixLink(const std::string& path, const std::string& target,
                  std::string* why) {
    typedef char*(CDECL * UnixFileName)(LPCWSTR);
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    const UnixFileName unixName =
        kernel32 ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                       GetProcAddress(kernel32, "wine_get_unix_file_name")))
                 : nullptr;
    if (!unixName) {
        *why = "no Unix link outside Wine";
        return false;
    }
    // The link's folder exists; the link itself does not yet.
    const size_t slash = path.rfind('\\');
    std::string names[2];
    const std::string windows[2] = {target, path.substr(0, slash)};
    for (int i = 0; i < 2; ++i) {
        const std::wstring wide(windows[i].begin(), windows[i].end());
        char* name = unixName(wide.c_str());
        if (!name) {
            *why = "no Unix path for " + windows[i];
            return false;
        }
        names[i] = name;
        HeapFree(GetProcessHeap(), 0, name);
    }
    std::string line = "ln -s \"" + names[0] + "\" \"" + names[1] + "/" +
                       path.substr(slash + 1) + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA("\\\\?\\unix\\bin\\ln", &line[0], nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &child)) {
        *why = "CreateProcessA ln: error " + std::to_string(GetLastError());
        return false;
    }
    // A Unix child has no handle to wait on: its link is waited for.
    for (int tries = 0; tries < 100; ++tries) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(50);
    }
    *why = "ln made no link in 5 s";
    return false;
}

// The run's folder under the temporary folder, which holds each case's
// root in turn and the folder that links point to; removed at exit.
class World {
  public:
    ~World() {
        if (run_.empty()) return;
        SetCurrentDirectoryA(temp_.c_str());
        RemoveTree(run_);
    }

    // The run's folder, made on first use; "" when it cannot be made.
    const std::string& Run() {
        if (!run_.empty()) return run_;
        char temp[MAX_PATH];
        const DWORD size = GetTempPathA(sizeof temp, temp);
        if (size == 0 || size >= sizeof temp) {
            ADD_FAILURE() << "GetTempPathA: error " << GetLastError();
            return run_;
        }
        temp_ = temp;
        const std::string path =
            temp_ + "binit-contract-" + std::to_string(GetCurrentProcessId());
        if (!CreateDirectoryA(path.c_str(), nullptr)) {
            ADD_FAILURE() << "CreateDirectoryA " << path << ": error "
                          << GetLastError();
            return run_;
        }
        run_ = path;
        return run_;
    }

    // A new empty root for the next case, the last one removed; "" when
    // the run's folder cannot be made.
    std::string FreshRoot() {
        if (Run().empty()) return "";
        // The current folder is moved off the old root before it goes.
        EXPECT_TRUE(SetCurrentDirectoryA(run_.c_str())) << GetLastError();
        if (!root_.empty()) {
            EXPECT_TRUE(RemoveTree(root_)) << root_;
        }
        root_ = run_ + "\\root" + std::to_string(++roots_);
        ContractAddFolder(root_);
        return root_;
    }

  private:
    std::string temp_;
    std::string run_;
    std::string root_;
    int roots_ = 0;
};

World world;

}  // namespace

std::string ContractFreshRoot() {
    return world.FreshRoot();
}

void ContractAddFolder(const std::string& path) {
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr))
        << "CreateDirectoryA " << path << ": error " << GetLastError();
}

void ContractAddFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE)
        << "CreateFileA " << path << ": error " << GetLastError();
    EXPECT_TRUE(CloseHandle(file));
}

std::string ContractLinkTarget() {
    return world.Run() + "\\outside";
}

bool ContractAddFolderLink(const std::string& path, std::string* why) {
    const std::string outside = ContractLinkTarget();
    if (GetFileAttributesA(outside.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ContractAddFolder(outside);
    }
    // A symbolic link needs developer mode or the symbolic link privilege;
    // a junction needs neither, on NTFS.
    std::string symbolic;
    if (!MakeSymbolicLink(path, outside, &symbolic)) {
        std::string junction, unix;
        if (!MakeJunction(path, outside, &junction) &&
            !MakeUnixLink(path, outside, &unix)) {
            *why = symbolic + "; " + junction + "; " + unix;
            return false;
        }
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & link) != link) {
        *why = "the link made reads back with attributes " +
               std::to_string(attributes);
        return false;
    }
    return true;
}

const char* ContractWineVersion() {
    typedef const char*(CDECL * Version)(void);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return nullptr;
    const Version version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return version ? version() : nullptr;
}

void ContractSetCurrentFolder(const std::string& path) {
    EXPECT_TRUE(SetCurrentDirectoryA(path.c_str()))
        << "SetCurrentDirectoryA " << path << ": error " << GetLastError();
}
