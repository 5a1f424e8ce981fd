// Another copy of the program as far as the image's lock goes, and a look at a thread that waits for that
// lock: image_lock_probe_posix.cpp or image_lock_probe_win32.cpp, as CMake picks.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace zirkconf::testing {

// Locks the image the way the simulated unit does (flock on POSIX; on Windows an exclusive lock on the byte
// at offset 2^40, past any image).
class OtherCopy {
public:
    explicit OtherCopy(const std::filesystem::path& path);
    ~OtherCopy();
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Takes the lock if no one holds it; never waits.
    bool TryLock();
    void Unlock();

private:
    std::intptr_t handle_;  // a file descriptor, or a HANDLE on Windows; all ones when the open failed
    bool locked_ = false;
};

// Whether another copy of the program could take the lock right now.
inline bool AnotherCopyCouldLock(const std::filesystem::path& path) {
    return OtherCopy(path).TryLock();
}

// Tells when a thread that tries the lock, pauses and tries again has been turned away at least once.
class LockWaitWatch {
public:
    // On the thread that is to wait, before it tries.
    void Enter();
    // On another thread: true once the waiter has been seen pausing, false after `seconds`. Where a thread's
    // pause cannot be seen, it waits a moment, long enough for a try, and says true.
    bool SeenPausing(double seconds);

private:
    std::atomic<std::intptr_t> thread_{0};  // the waiter, where the system lets its pause be seen
};

}  // namespace zirkconf::testing
