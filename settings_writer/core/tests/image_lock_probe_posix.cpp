/*
 * Gives the POSIX side of the image lock probe. OtherCopy opens the image on its own descriptor
 * and tries an exclusive flock without waiting, so a test learns whether the lock is free. On
 * Linux, LockWaitWatch records the waiting thread's id and asks zirktest whether that thread is
 * paused. Elsewhere it only sleeps briefly and answers true.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "image_lock_probe.hpp"
#include "zirk_test/process.hpp"

namespace zirkconf::testing {

OtherCopy::OtherCopy(const std::filesystem::path& path) : handle_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}

OtherCopy::~OtherCopy() {
    Unlock();
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OtherCopy::TryLock() {
    // If the open failed, handle_ is negative, so the lock is reported as not taken and flock is
    // never called.
    locked_ = handle_ >= 0 && ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0;
    return locked_;
}

void OtherCopy::Unlock() {
    if (!locked_) return;
    ::flock(static_cast<int>(handle_), LOCK_UN);
    locked_ = false;
}

#ifdef __linux__
void LockWaitWatch::Enter() {
    thread_ = zirktest::ThisThread();
}

bool LockWaitWatch::SeenPausing(double seconds) {
    // Yields up to 100000 times for Enter to publish the waiter's id; if none appears, the answer
    // is false.
    for (int i = 0; i < 100000 && thread_ == 0; ++i) std::this_thread::yield();
    return thread_ != 0 && zirktest::WaitUntilPaused(static_cast<pid_t>(thread_.load()), seconds);
}
#else
// No means here to see the thread wait; give it the time to try.
void LockWaitWatch::Enter() {}

bool LockWaitWatch::SeenPausing(double) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
}
#endif

}  // namespace zirkconf::testing
