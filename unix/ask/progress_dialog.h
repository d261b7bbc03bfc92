// The progress dialog of a request started with --dialog, where no
// terminal shows the progress line: zenity --progress, opened once the
// request has run for a second, closed when it ends. Closing it stops the
// request.
#ifndef BINIT_UNIX_ASK_PROGRESS_DIALOG_H
#define BINIT_UNIX_ASK_PROGRESS_DIALOG_H

#include <stddef.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class ProgressDialog {
  public:
    // `folder` as the question names it; `stop` is called, from another
    // thread, when the user closes the dialog before the request ends.
    ProgressDialog(const std::string& folder, std::function<void()> stop);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // `went` of `total` entries are in the trash after `seconds`: opens the
    // dialog past a second, and moves its bar at most ten times a second.
    // A dialog that cannot be started is not tried again; the request
    // goes on without it.
    void Show(double seconds, size_t went, size_t total);

    // Takes the dialog away, if it is open, and waits for its program.
    void Close();

    // 1 once the dialog was opened.
    int Opened() const { return child_ > 0; }

  private:
    void Open();
    void Watch();

    std::string folder_;
    std::function<void()> stop_;
    int tried_ = 0;
    pid_t child_ = -1;
    int input_ = -1;  // the dialog's standard input, non-blocking
    std::atomic<int> closing_{0};
    std::thread watcher_;
    double lastShown_ = -1;
    size_t lastWent_ = 0;
};

#endif  // BINIT_UNIX_ASK_PROGRESS_DIALOG_H
