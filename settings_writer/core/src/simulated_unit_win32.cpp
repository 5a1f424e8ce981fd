// The simulated unit's image file and its places on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstring>
#include <string>

#include "simulated_unit_platform.hpp"

namespace zirkconf::detail {
namespace {

// ImageFile keeps its handle as std::intptr_t, and every conversion between it and HANDLE in this
// file goes through these two casts.
HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// Windows locks are mandatory: one byte far past any image offset keeps other copies out without
// stopping anyone from reading the image. Locks belong to the handle, so sessions of one process exclude
// each other too.
constexpr DWORD LOCK_BYTE_HIGH = 0x100;  // offset 2^40

}  // namespace

// Read-write with OPEN_ALWAYS creates a missing image. The share modes let other handles read and
// write too, so exclusion comes only from the lock byte. Only access-denied or write-protect falls
// back to a read-only open, which needs the file to exist.
std::optional<ImageFile> ImageFile::Open(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        return ImageFile(FromHandle(h), false);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT) {
        return std::nullopt;
    }
    h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return ImageFile(FromHandle(h), true);
}

void ImageFile::CloseHandle() {
    if (handle_ != INVALID) {
        Unlock();  // the system frees a closed handle's locks only eventually
        ::CloseHandle(AsHandle(handle_));
        handle_ = INVALID;
    }
}

ImageFile::Attempt ImageFile::TryLock() {
    // Offset stays 0, so the locked byte sits at 0x100 << 32.
    OVERLAPPED where{};
    where.OffsetHigh = LOCK_BYTE_HIGH;
    // A read-only image takes a shared lock (flags 0), so readers coexist, while an exclusive lock
    // keeps every other handle out.
    const DWORD mode = readOnly_ ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    // Locks one byte (low 1, high 0). LOCKFILE_FAIL_IMMEDIATELY makes a held lock fail at once
    // with ERROR_LOCK_VIOLATION instead of waiting; any other error is Failed.
    if (::LockFileEx(AsHandle(handle_), mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        return Attempt::Locked;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::Busy : Attempt::Failed;
}

void ImageFile::Unlock() {
    if (locked_) {
        // UnlockFileEx must name the same byte range as the lock, so the OVERLAPPED is built the
        // same way as in TryLock.
        OVERLAPPED where{};
        where.OffsetHigh = LOCK_BYTE_HIGH;
        ::UnlockFileEx(AsHandle(handle_), 0, 1, 0, &where);
        locked_ = false;
    }
}

std::optional<std::uint64_t> ImageFile::Size() {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(AsHandle(handle_), &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count) {
    while (count > 0) {
        // The handle is synchronous, so the OVERLAPPED only carries the 64-bit offset. The offset
        // is split into halves and rebuilt each pass as it moves, so offset 0x100000010 gives
        // Offset 0x10 and OffsetHigh 1.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        // A successful read of zero bytes means end of file and fails the call, so the loop cannot
        // spin.
        if (!::ReadFile(AsHandle(handle_), buffer, count, &done, &where) || done == 0) {
            return false;
        }
        buffer += done;
        offset += done;
        count -= done;
    }
    return true;
}

bool ImageFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::uint32_t count) {
    while (count > 0) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        // As in ReadAt, zero bytes written counts as failure.
        if (!::WriteFile(AsHandle(handle_), data, count, &done, &where) || done == 0) {
            return false;
        }
        data += done;
        offset += done;
        count -= done;
    }
    return true;
}

bool ImageFile::Sync() {
    return ::FlushFileBuffers(AsHandle(handle_)) != 0;
}

std::filesystem::path EnvironmentPath(const char* name) {
    const std::wstring wideName(name, name + std::strlen(name));  // the names are ASCII
    std::array<wchar_t, 32768> value;                             // the largest value Windows allows
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero means the variable is unset or empty, and a result at or above the buffer size means
    // the value did not fit; both give an empty path.
    if (length == 0 || length >= value.size()) {
        return {};
    }
    return std::filesystem::path(std::wstring(value.data(), length));
}

std::filesystem::path UserDataFolder() {
    // Only LOCALAPPDATA is consulted, and an empty path comes back when it is unset.
    return EnvironmentPath("LOCALAPPDATA");
}

}  // namespace zirkconf::detail
