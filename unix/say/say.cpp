// Standard error and standard output, written whole: a short write is
// retried, a closed standard error ignored, and the first failure of
// standard output kept for the exit status.
#include "unix/say/say.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "unix/say/i18n.h"

namespace {

// Writes `text` to `fd` whole. Returns 0, or the errno of the write that
// failed (EIO for a write that took nothing).
int WriteWhole(int fd, const std::string& text) {
    // A reader that went away (binit | head) must not end the run halfway.
    static const int ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return EIO;
        done += static_cast<size_t>(wrote);
    }
    return 0;
}

// The first error writing standard output met, or 0: standard output is
// the process's, and so is what became of it.
int& StandardOutputError() {
    static int error = 0;
    return error;
}

}  // namespace

void Say(const std::string& text) {
    WriteWhole(2, text);
}

void SayOut(const std::string& text) {
    const int error = WriteWhole(1, text);
    if (error && !StandardOutputError()) StandardOutputError() = error;
}

int EndStandardOutput(int status) {
    int error = StandardOutputError();
    // A file system that writes back late (NFS) tells of a failed write at
    // the close.
    if (close(1) != 0 && errno != EBADF && errno != EINTR && !error) {
        error = errno;
    }
    if (!error) return status;
    if (error == EPIPE) {
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    Say(Format(_("binit: write error: %s\n"), strerror(error)));
    return 1;
}
