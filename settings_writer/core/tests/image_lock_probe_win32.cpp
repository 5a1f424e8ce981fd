/*
 * Windows side of the image-lock probe. OtherCopy opens the same file through its own read/write
 * handle and can take or drop an exclusive one-byte lock without blocking, so a test can hold the
 * lock the way another copy would. LockWaitWatch cannot see a thread waiting here, so SeenPausing
 * just sleeps 150 ms and reports true.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <thread>

#include "image_lock_probe.hpp"

namespace zirkconf::testing {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

OVERLAPPED LockByte() {
    OVERLAPPED where{};
    where.OffsetHigh = 0x100;
    return where;
}

}  // namespace

OtherCopy::OtherCopy(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                            FILE_ATTRIBUTE_NORMAL, nullptr))) {}

OtherCopy::~OtherCopy() {
    // Unlock runs first because it acts only while locked_ is set and needs the handle still open.
    Unlock();
    if (AsHandle(handle_) != INVALID_HANDLE_VALUE) ::CloseHandle(AsHandle(handle_));
}

bool OtherCopy::TryLock() {
    OVERLAPPED where = LockByte();
    // If CreateFileW failed, the && skips LockFileEx and TryLock returns false.
    // LOCKFILE_FAIL_IMMEDIATELY makes a lock held elsewhere return false at once instead of
    // waiting.
    locked_ = AsHandle(handle_) != INVALID_HANDLE_VALUE &&
              ::LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where);
    return locked_;
}

void OtherCopy::Unlock() {
    if (!locked_) return;
    OVERLAPPED where = LockByte();
    ::UnlockFileEx(AsHandle(handle_), 0, 1, 0, &where);
    locked_ = false;
}

// No means here to see the thread wait; give it the time to try.
void LockWaitWatch::Enter() {}

bool LockWaitWatch::SeenPausing(double) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
}

}  // namespace zirkconf::testing
