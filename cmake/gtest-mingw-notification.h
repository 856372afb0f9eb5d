// Forced into GoogleTest and every test program of the win32 build. Debian's
// mingw-w64 uses the win32 thread model, whose libstdc++ has no std::mutex or
// std::condition_variable, which GoogleTest's Notification (used only by its
// own thread tests) is built on. This gives it one that waits by polling.
#pragma once
#ifdef __cplusplus
#include <atomic>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

#define GTEST_HAS_NOTIFICATION_ 1
namespace testing {
namespace internal {
class Notification {
  public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) Sleep(1);
    }

  private:
    std::atomic<bool> notified_{false};
};
}  // namespace internal
}  // namespace testing
#endif
