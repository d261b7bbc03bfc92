// zenity --progress fed through a pipe: a percentage a line, and "#" lines
// for its text. A thread waits for the program: when it ends before binit
// closes it, the user closed it, and the request is asked to stop.
// kdialog --progressbar prints its D-Bus service and object and leaves a
// dialog behind that is driven over D-Bus: a thread sets its value and
// text from the latest counts and polls its Cancel button, five times a
// second; a dialog that no longer answers was closed.
#include "unix/ask/progress_dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "unix/ask/confirm.h"
#include "unix/ask/dialog_program.h"
#include "unix/say/i18n.h"
#include "unix/say/shown_text.h"

namespace {

const double kOpensAfter = 1.0;   // seconds, as the terminal's line
const double kRedrawEvery = 0.1;  // seconds
const auto kPollEvery = std::chrono::milliseconds(200);
const char kKdialogInterface[] = "org.kde.kdialog.ProgressDialog";

// `went` of `total` as the bar's percentage: never 100, which would close
// either dialog before the request ends.
std::string Percent(size_t went, size_t total) {
    if (total == 0) return "0";
    return std::to_string(went >= total ? 99 : went * 100 / total);
}

// `text` as a GVariant string literal, as gdbus reads its arguments:
// quoted, with quotes and backslashes escaped, so that no text parses as
// another type.
std::string VariantString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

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

std::string ProgressDialog::Text(size_t went, size_t total) const {
    return Format(_("Moving everything in '%s' to the Trash"),
                  ShownName(folder_).c_str()) +
           "\n" +
           Format(ngettext("%s of %s entry moved", "%s of %s entries moved",
                           static_cast<unsigned long>(total)),
                  GroupedCount(went).c_str(), GroupedCount(total).c_str());
}

void ProgressDialog::Open() {
    tried_ = 1;
    const std::string program = DialogProgramOfRun();
    if (program == "zenity") OpenZenity();
    if (program == "kdialog") OpenKdialog();
}

void ProgressDialog::OpenKdialog() {
    bus_ = IsOnPath("gdbus") ? "gdbus" : IsOnPath("qdbus") ? "qdbus" : "";
    if (bus_.empty()) return;
    ProgramRun run;
    if (!RunProgram({"kdialog", "--title", "binit", "--progressbar",
                     KdialogText(Text(went_, total_)), "100"},
                    &run) ||
        !run.exited || run.status != 0) {
        return;
    }
    // "org.kde.kdialog-PID /ProgressDialog"
    const std::string line = run.output.substr(0, run.output.find('\n'));
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0 ||
        line.find(' ', blank + 1) != std::string::npos ||
        line.size() < blank + 2 || line[blank + 1] != '/') {
        return;
    }
    service_ = line.substr(0, blank);
    object_ = line.substr(blank + 1);
    std::string ignored;
    Call({"showCancelButton", "true"}, &ignored);
    watcher_ = std::thread(&ProgressDialog::Drive, this);
}

int ProgressDialog::Call(const std::vector<std::string>& call,
                         std::string* output) {
    // `call` is a method of the dialog's interface and its arguments;
    // "Set" sets its property `value`.
    std::vector<std::string> arguments;
    const int setsValue = call[0] == "Set";
    const std::string method =
        setsValue ? "org.freedesktop.DBus.Properties.Set"
                  : std::string(kKdialogInterface) + "." + call[0];
    if (bus_ == "gdbus") {
        arguments = {"gdbus", "call",     "--session", "--timeout",
                     "5",     "--dest",   service_,    "--object-path",
                     object_, "--method", method};
        if (setsValue) {
            arguments.push_back(VariantString(kKdialogInterface));
            arguments.push_back("'value'");
            arguments.push_back("<int32 " + call[1] + ">");
        } else {
            for (size_t at = 1; at < call.size(); ++at) {
                arguments.push_back(call[0] == "setLabelText"
                                        ? VariantString(call[at])
                                        : call[at]);
            }
        }
    } else {
        arguments = {"qdbus", service_, object_, method};
        if (setsValue) {
            arguments.push_back(kKdialogInterface);
            arguments.push_back("value");
        }
        arguments.insert(arguments.end(), call.begin() + 1, call.end());
    }
    ProgramRun run;
    if (!RunProgram(arguments, &run) || !run.exited || run.status != 0) {
        return 0;
    }
    *output = run.output;
    return 1;
}

void ProgressDialog::Drive() {
    size_t shownWent = 0, shownTotal = 0;
    int shownOnce = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        lock.unlock();
        const size_t went = went_, total = total_;
        std::string output;
        int answers = 1;
        if (!shownOnce || went != shownWent || total != shownTotal) {
            answers = Call({"Set", Percent(went, total)}, &output) &&
                      Call({"setLabelText", KdialogRichText(Text(went, total))},
                           &output);
            shownWent = went, shownTotal = total, shownOnce = 1;
        }
        // A dialog that does not answer was closed.
        if (answers) answers = Call({"wasCancelled"}, &output);
        if (!closing_ &&
            (!answers || output.find("true") != std::string::npos)) {
            stop_();
            return;
        }
        lock.lock();
        wake_.wait_for(lock, kPollEvery, [this] { return closing_.load(); });
    }
}

void ProgressDialog::OpenZenity() {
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
    went_ = went, total_ = total;
    if (!tried_) Open();
    if (child_ <= 0 || closing_) return;
    if (lastShown_ >= 0 && seconds - lastShown_ < kRedrawEvery) return;
    if (went == lastWent_ && lastShown_ >= 0) return;
    lastShown_ = seconds, lastWent_ = went;
    std::string text = Doubled(Text(went, total));
    const size_t lineBreak = text.find('\n');
    if (lineBreak != std::string::npos) text.replace(lineBreak, 1, "\\n");
    Feed(input_, Percent(went, total) + "\n# " + text + "\n");
}

void ProgressDialog::Close() {
    if (!service_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = 1;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        std::string ignored;
        Call({"close"}, &ignored);
        service_.clear();
        return;
    }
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
