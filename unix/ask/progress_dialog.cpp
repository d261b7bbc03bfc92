// zenity --progress fed through a pipe: a percentage a line, and "#" lines
// for its text. A thread waits for the program: when it ends before binit
// closes it, the user closed it, and the request is asked to stop.
#include "unix/ask/progress_dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "unix/ask/dialog_program.h"
#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"

namespace {

const double kOpensAfter = 1.0;   // seconds, as the terminal's line
const double kRedrawEvery = 0.1;  // seconds

// zenity reads backslashes in the progress text as escapes ("\\n" is a
// line break), the text it starts with as markup too, and "#" lines as
// plain text.
std::string Doubled(const std::string& text) {
    std::string doubled;
    for (const char c : text) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    return doubled;
}

// Writes `text` if the pipe takes it now; a dialog that reads slowly
// misses an update rather than holding the request up.
void Feed(int fd, const std::string& text) {
    ssize_t wrote;
    do {
        wrote = write(fd, text.data(), text.size());
    } while (wrote < 0 && errno == EINTR);
}

}  // namespace

ProgressDialog::ProgressDialog(const std::string& folder,
                               std::function<void()> stop)
    : folder_(folder), stop_(std::move(stop)) {}

ProgressDialog::~ProgressDialog() {
    Close();
}

void ProgressDialog::Open() {
    tried_ = 1;
    // A dialog closed early must not end binit by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    const std::string text =
        Doubled(Format(_("Moving everything in '%s' to the Trash"),
                       ShownName(folder_).c_str()));
    child_ = StartFedProgram(
        {"zenity", "--progress", "--title=binit", "--auto-close",
         "--percentage=0", "--text=" + EscapeMarkup(text)},
        &input_);
    if (child_ <= 0) return;
    fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
    watcher_ = std::thread(&ProgressDialog::Watch, this);
}

void ProgressDialog::Watch() {
    // The program is waited for but left unreaped, so that its process id
    // stays its own until Close has signalled it and reaps it.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT) !=
               0 &&
           errno == EINTR) {
    }
    if (!closing_) stop_();
}

void ProgressDialog::Show(double seconds, size_t went, size_t total) {
    if (seconds < kOpensAfter || total == 0) return;
    if (!tried_) Open();
    if (child_ <= 0 || closing_) return;
    if (lastShown_ >= 0 && seconds - lastShown_ < kRedrawEvery) return;
    if (went == lastWent_ && lastShown_ >= 0) return;
    lastShown_ = seconds, lastWent_ = went;
    // 100 would close the dialog before the request ends.
    const size_t percent = went >= total ? 99 : went * 100 / total;
    const std::string moved =
        Format(ngettext("%s of %s entry moved", "%s of %s entries moved",
                        static_cast<unsigned long>(total)),
               GroupedCount(went).c_str(), GroupedCount(total).c_str());
    Feed(input_, std::to_string(percent) + "\n# " +
                     Doubled(Format(_("Moving everything in '%s' to the Trash"),
                                    ShownName(folder_).c_str())) +
                     "\\n" + moved + "\n");
}

void ProgressDialog::Close() {
    if (child_ <= 0) return;
    closing_ = 1;
    Feed(input_, "100\n");
    close(input_);
    // The program exits at 100, or at end of input; the signal is for one
    // that does neither, so that binit never waits on it.
    kill(child_, SIGTERM);
    if (watcher_.joinable()) watcher_.join();
    int status;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    input_ = -1;
}
