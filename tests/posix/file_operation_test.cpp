// SHFileOperationA of the POSIX layer: which requests it takes, how it asks,
// and how it reports what it could not move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/win32.h"
#include "tests/posix/temp_folder.h"

namespace {

// Points standard input at `input` (a file holding that text, or /dev/null
// when null) and standard error at a file, for one call.
class Redirected {
  public:
    Redirected(const TempFolder& temp, const char* input)
        : errorPath_(temp / "stderr") {
        savedIn_ = dup(0);
        savedError_ = dup(2);
        std::string inPath = "/dev/null";
        if (input) {
            inPath = temp / "stdin";
            MakeFile(inPath, input);
        }
        const int in = open(inPath.c_str(), O_RDONLY);
        const int error =
            open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(error, 2);
        close(in);
        close(error);
    }
    ~Redirected() { Restore(); }

    // Puts the streams back and returns what went to standard error.
    std::string Restore() {
        if (savedIn_ >= 0) {
            dup2(savedIn_, 0);
            dup2(savedError_, 2);
            close(savedIn_);
            close(savedError_);
            savedIn_ = savedError_ = -1;
        }
        return ReadFile(errorPath_);
    }

  private:
    std::string errorPath_;
    int savedIn_ = -1;
    int savedError_ = -1;
};

class FileOperationTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        MakeFolder(temp / "T");
        MakeFile(temp / "T/a");
        MakeFile(temp / "T/b");
        from = temp / "T/a" + '\0' + temp / "T/b" + '\0' + '\0';
    }

    SHFILEOPSTRUCTA Request(FILEOP_FLAGS flags) {
        SHFILEOPSTRUCTA request = {};
        request.wFunc = FO_DELETE;
        request.pFrom = from.data();
        request.fFlags = flags;
        return request;
    }

    bool Moved() {
        return !Exists(temp / "T/a") && !Exists(temp / "T/b") &&
               Exists(temp / "data/Trash/files/a") &&
               Exists(temp / "data/Trash/files/b");
    }
    bool Untouched() {
        return Exists(temp / "T/a") && Exists(temp / "T/b") &&
               !Exists(temp / "data/Trash");
    }

    TempFolder temp;
    std::string from;
};

TEST_F(FileOperationTest, ConfirmationIsAskedOnceOnStandardError) {
    const struct {
        const char* input;  // null: /dev/null
        bool moves;
    } cases[] = {{"y\n", true},         {"yes\n", true}, {"  Y\n", true},
                 {"n\n", false},        {"\n", false},   {"", false},
                 {"whatever\n", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SetUp();
        SHFILEOPSTRUCTA request = Request(FOF_ALLOWUNDO);
        Redirected streams(temp, c.input);
        const int result = SHFileOperationA(&request);
        const std::string said = streams.Restore();
        const std::string shown = c.input ? c.input : "(null)";
        if (c.moves) {
            EXPECT_EQ(result, 0) << shown;
            EXPECT_FALSE(request.fAnyOperationsAborted) << shown;
            EXPECT_TRUE(Moved()) << shown;
        } else {
            EXPECT_EQ(result, ERROR_CANCELLED) << shown;
            EXPECT_TRUE(request.fAnyOperationsAborted) << shown;
            EXPECT_TRUE(Untouched()) << shown;
        }
        EXPECT_EQ(said, c.input ? "binit: move everything in '" + (temp / "T") +
                                      "' (2 items) to the Trash? [y/N] \n"
                                : "")
            << shown;
        std::filesystem::remove_all(temp / "data");
    }
}

TEST_F(FileOperationTest, NoConfirmationAsksNothing) {
    SHFILEOPSTRUCTA request = Request(FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    Redirected streams(temp, "n\n");
    EXPECT_EQ(SHFileOperationA(&request), 0);
    EXPECT_EQ(streams.Restore(), "");
    EXPECT_TRUE(Moved());
}

TEST_F(FileOperationTest, NeverDeletesForGood) {
    const struct {
        UINT function;
        FILEOP_FLAGS flags;
    } cases[] = {{FO_DELETE, FOF_NOCONFIRMATION}, {FO_DELETE, 0}, {1, 0x50}};
    for (const auto& c : cases) {
        SHFILEOPSTRUCTA request = Request(c.flags);
        request.wFunc = c.function;
        Redirected streams(temp, "y\n");
        EXPECT_NE(SHFileOperationA(&request), 0);
        EXPECT_TRUE(request.fAnyOperationsAborted);
        EXPECT_TRUE(Untouched());
    }
}

TEST_F(FileOperationTest, RefusalIsReportedAndTheRestStillMoves) {
    from = temp / "T/gone" + '\0' + temp / "T/a" + '\0' + temp / "T/b" + '\0' +
           '\0';
    SHFILEOPSTRUCTA request = Request(FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    Redirected streams(temp, nullptr);
    EXPECT_NE(SHFileOperationA(&request), 0);
    EXPECT_EQ(streams.Restore(), "binit: cannot move '" + temp / "T/gone" +
                                     "' to the Trash: No such file or "
                                     "directory\nbinit: 2 items moved to the "
                                     "Trash, 1 stays\n");
    EXPECT_TRUE(request.fAnyOperationsAborted);
    EXPECT_TRUE(Moved());
}

}  // namespace
