// GoogleTest's Notification over a Win32 event, read by GoogleTest in
// place of its own. Its own is built on std::mutex and
// std::condition_variable, which this compiler's win32 thread model does
// not provide; everything else of GoogleTest's threading on Windows is
// Win32 already. Only GoogleTest's own thread helpers use it.
#ifndef BINIT_TESTS_CONTRACT_GTEST_NOTIFICATION_H
#define BINIT_TESTS_CONTRACT_GTEST_NOTIFICATION_H

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
  public:
    // A manual-reset event, not signaled. When CreateEventA fails,
    // WaitForNotification returns at once.
    Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    ~Notification() {
        if (event_) CloseHandle(event_);
    }
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

  private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif  // BINIT_TESTS_CONTRACT_GTEST_NOTIFICATION_H
