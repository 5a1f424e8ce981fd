// The simulated unit's image file and its places on POSIX systems.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "simulated_unit_platform.hpp"

namespace zirkconf::detail {

// Tries read-write first, creating a missing image with mode 0644. Only a refusal for permission
// (EACCES, EPERM) or a read-only file system (EROFS) falls back to opening an existing file
// read-only; any other error gives nullopt. The second constructor argument is true only on that
// read-only path.
std::optional<ImageFile> ImageFile::Open(const std::filesystem::path& path) {
    int fd = -1;
    do {
        // An open interrupted by a signal is retried; any other failure leaves errno for the
        // checks below.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        return ImageFile(fd, false);
    }
    if (errno != EACCES && errno != EROFS && errno != EPERM) {
        return std::nullopt;
    }
    // Not blocking, so that a pipe in the image's place cannot hold the window; only a plain file will do.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::nullopt;
    }
    ImageFile file(fd, true);
    struct stat info {};
    // A directory, FIFO or device node at the path gives nullopt, so the read-only path returns
    // only a regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return file;
}

void ImageFile::CloseHandle() {
    // Unlock runs while the descriptor is still open, and setting handle_ to INVALID makes a
    // second call do nothing.
    if (handle_ >= 0) {
        Unlock();
        ::close(static_cast<int>(handle_));
        handle_ = INVALID;
    }
}

// flock, not fcntl: its locks belong to the open file, so two sessions of one process exclude each other too.
ImageFile::Attempt ImageFile::TryLock() {
    // LOCK_NB returns at once instead of waiting. A read-only image takes a shared lock, so
    // read-only openers coexist, while an exclusive lock keeps every other opener out.
    if (::flock(static_cast<int>(handle_), (readOnly_ ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
        return Attempt::Locked;
    }
    // An interrupted call is reported as Busy, like a lock held elsewhere, not as Failed.
    return errno == EWOULDBLOCK || errno == EINTR ? Attempt::Busy : Attempt::Failed;
}

void ImageFile::Unlock() {
    if (locked_) {
        ::flock(static_cast<int>(handle_), LOCK_UN);
        locked_ = false;
    }
}

std::optional<std::uint64_t> ImageFile::Size() {
    struct stat info {};
    // A negative size is refused so the cast to unsigned cannot wrap.
    if (::fstat(static_cast<int>(handle_), &info) != 0 || info.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count) {
    // pread may return fewer bytes than asked, so the loop moves buffer, offset and count on. For
    // count 4096 and a first return of 1000, the next call asks for 3096 at offset + 1000.
    while (count > 0) {
        const ssize_t done = ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;  // error, or the file shrank under us
        }
        buffer += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::uint32_t>(done);
    }
    return true;
}

bool ImageFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::uint32_t count) {
    // Same loop as ReadAt; a zero-byte write counts as failure, which also keeps the loop from
    // spinning.
    while (count > 0) {
        const ssize_t done = ::pwrite(static_cast<int>(handle_), data, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::uint32_t>(done);
    }
    return true;
}

bool ImageFile::Sync() {
    return ::fsync(static_cast<int>(handle_)) == 0;
}

std::filesystem::path EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    return std::filesystem::path(value);
}

std::filesystem::path UserDataFolder() {
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (auto xdg = EnvironmentPath("XDG_DATA_HOME"); xdg.is_absolute()) {
        return xdg;
    }
    // An unset or empty XDG_DATA_HOME is not absolute and lands here too. HOME=/home/u gives
    // /home/u/.local/share; with no usable HOME, the password entry of the real user id supplies
    // the home folder.
    std::filesystem::path home = EnvironmentPath("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    if (home.empty()) {
        return {};
    }
    return home / ".local" / "share";
}

}  // namespace zirkconf::detail
