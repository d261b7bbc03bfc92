// The progress dialog of a request started with --dialog, where no
// terminal shows the progress line, from the run's dialog program: zenity
// --progress fed through a pipe, or kdialog --progressbar driven over
// D-Bus with gdbus or qdbus. It opens once the request has run for a
// second and closes when it ends; closing it, or kdialog's Cancel, stops
// the request.
#ifndef BINIT_UNIX_ASK_PROGRESS_DIALOG_H
#define BINIT_UNIX_ASK_PROGRESS_DIALOG_H

#include <stddef.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    int Opened() const { return child_ > 0 || !service_.empty(); }

  private:
    void Open();
    void OpenZenity();
    void OpenKdialog();
    void Watch();
    void Drive();
    int Call(const std::vector<std::string>& call, std::string* output);
    int SetValue(size_t percent);
    std::string Text(size_t went, size_t total) const;

    std::string folder_;
    std::function<void()> stop_;
    int tried_ = 0;
    pid_t child_ = -1;
    int input_ = -1;  // the dialog's standard input, non-blocking
    std::atomic<int> closing_{0};
    std::thread watcher_;
    double lastShown_ = -1;
    size_t lastWent_ = 0;
    // kdialog's dialog: its D-Bus service and object, the program that
    // reaches them, and the latest counts for the thread that drives it.
    std::string service_, object_, bus_;
    std::atomic<size_t> went_{0}, total_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
};

#endif  // BINIT_UNIX_ASK_PROGRESS_DIALOG_H
