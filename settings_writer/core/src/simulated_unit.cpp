#include "zirkconf/simulated_unit.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zirkconf {
namespace {

// Another copy holds the lock for a whole transfer, question to its user included; past about two
// seconds the unit counts as busy, and the open fails as if the unit were unreachable.
constexpr int LOCK_ATTEMPTS = 200;
constexpr auto LOCK_PAUSE = std::chrono::milliseconds(10);

// The image file with the few primitives the unit needs. Move-only; unlocks and closes on destruction.
class ImageFile {
public:
    // Opens the image for reading and writing, creating it when missing; an image that may not be written
    // (a read-only file or file system) is opened for reading only.
    static std::optional<ImageFile> Open(const std::filesystem::path& path);

    ImageFile(ImageFile&& other) noexcept
        : handle_(std::exchange(other.handle_, Invalid())),
          readOnly_(other.readOnly_),
          locked_(std::exchange(other.locked_, false)) {}
    ImageFile& operator=(ImageFile&& other) noexcept {
        if (this != &other) {
            CloseHandle();
            handle_ = std::exchange(other.handle_, Invalid());
            readOnly_ = other.readOnly_;
            locked_ = std::exchange(other.locked_, false);
        }
        return *this;
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile() { CloseHandle(); }

    bool ReadOnly() const { return readOnly_; }
    // Exclusive against every other open of the file, in this process too; shared among opens for reading
    // only, which change nothing. Waits a bounded time.
    bool Lock();
    std::optional<std::uint64_t> Size();
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count);
    bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::uint32_t count);
    bool Sync();

private:
#ifdef _WIN32
    using Native = HANDLE;
    static Native Invalid() {
        return INVALID_HANDLE_VALUE;
    }
#else
    using Native = int;
    static Native Invalid() {
        return -1;
    }
#endif
    ImageFile(Native handle, bool readOnly) : handle_(handle), readOnly_(readOnly) {}
    enum class Attempt { Locked, Busy, Failed };
    Attempt TryLock();
    void Unlock();
    void CloseHandle();

    Native handle_;
    bool readOnly_;
    bool locked_ = false;
};

bool ImageFile::Lock() {
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        switch (TryLock()) {
            case Attempt::Locked: locked_ = true; return true;
            case Attempt::Failed: return false;  // waiting would not help
            case Attempt::Busy: break;
        }
        std::this_thread::sleep_for(LOCK_PAUSE);
    }
    return false;
}

#ifdef _WIN32

std::optional<ImageFile> ImageFile::Open(const std::filesystem::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        return ImageFile(h, false);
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
    return ImageFile(h, true);
}

void ImageFile::CloseHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        Unlock();  // the system frees a closed handle's locks only eventually
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

// Windows locks are mandatory: one byte far past any image offset keeps other copies out without
// stopping anyone from reading the image. Locks belong to the handle, so sessions of one process exclude
// each other too.
constexpr DWORD LOCK_BYTE_HIGH = 0x100;  // offset 2^40

ImageFile::Attempt ImageFile::TryLock() {
    OVERLAPPED where{};
    where.OffsetHigh = LOCK_BYTE_HIGH;
    const DWORD mode = readOnly_ ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (::LockFileEx(handle_, mode | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        return Attempt::Locked;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::Busy : Attempt::Failed;
}

void ImageFile::Unlock() {
    if (locked_) {
        OVERLAPPED where{};
        where.OffsetHigh = LOCK_BYTE_HIGH;
        ::UnlockFileEx(handle_, 0, 1, 0, &where);
        locked_ = false;
    }
}

std::optional<std::uint64_t> ImageFile::Size() {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count) {
    while (count > 0) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!::ReadFile(handle_, buffer, count, &done, &where) || done == 0) {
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
        if (!::WriteFile(handle_, data, count, &done, &where) || done == 0) {
            return false;
        }
        data += done;
        offset += done;
        count -= done;
    }
    return true;
}

bool ImageFile::Sync() {
    return ::FlushFileBuffers(handle_) != 0;
}

#else

std::optional<ImageFile> ImageFile::Open(const std::filesystem::path& path) {
    int fd = -1;
    do {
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
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return file;
}

void ImageFile::CloseHandle() {
    if (handle_ >= 0) {
        Unlock();
        ::close(handle_);
        handle_ = -1;
    }
}

// flock, not fcntl: its locks belong to the open file, so two sessions of one process exclude each other too.
ImageFile::Attempt ImageFile::TryLock() {
    if (::flock(handle_, (readOnly_ ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
        return Attempt::Locked;
    }
    return errno == EWOULDBLOCK || errno == EINTR ? Attempt::Busy : Attempt::Failed;
}

void ImageFile::Unlock() {
    if (locked_) {
        ::flock(handle_, LOCK_UN);
        locked_ = false;
    }
}

std::optional<std::uint64_t> ImageFile::Size() {
    struct stat info {};
    if (::fstat(handle_, &info) != 0 || info.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool ImageFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count) {
    while (count > 0) {
        const ssize_t done = ::pread(handle_, buffer, count, static_cast<off_t>(offset));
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
    while (count > 0) {
        const ssize_t done = ::pwrite(handle_, data, count, static_cast<off_t>(offset));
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
    return ::fsync(handle_) == 0;
}

#endif

bool FillErased(ImageFile& file, std::uint64_t from, std::uint64_t to) {
    std::array<std::uint8_t, FLASH_BLOCK_SIZE> erased;
    erased.fill(0xFF);
    while (from < to) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(erased.size(), to - from));
        if (!file.WriteAt(from, erased.data(), chunk)) {
            return false;
        }
        from += chunk;
    }
    return true;
}

class SimulatedUnit final : public DeviceAccess {
public:
    explicit SimulatedUnit(std::filesystem::path path) : path_(std::move(path)) {}

    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* /*address*/, std::uint32_t /*option*/) override {
        // The simulated unit answers at whatever address it is lent.
        handle = 0;
        if (path_.empty()) {
            return SIM_ERR_IO;
        }
        std::error_code ignored;
        if (path_.has_parent_path()) {
            std::filesystem::create_directories(path_.parent_path(), ignored);
        }
        auto file = ImageFile::Open(path_);
        if (!file) {
            return SIM_ERR_IO;
        }
        // The lock is held until the close: the slot store reads the block, picks a slot and writes it in
        // separate calls, and nobody else may write the block in between. Taken before the image is
        // extended, so two first opens do not both fill it.
        if (!file->Lock()) {
            return SIM_ERR_BUSY;
        }
        const auto size = file->Size();
        if (!size) {
            return SIM_ERR_IO;
        }
        // A new (or short) image starts as erased flash. One that may not be written stays as it is and reads
        // as erased past its end.
        if (!file->ReadOnly() && *size < SIMULATED_FLASH_MIN_SIZE &&
            (!FillErased(*file, *size, SIMULATED_FLASH_MIN_SIZE) || !file->Sync())) {
            return SIM_ERR_IO;
        }
        const DeviceSession id = NextHandle();
        sessions_.emplace(id, std::move(*file));
        handle = id;
        return TAVO_OK;
    }

    // Unlocks the image; so does the unit's destruction for a session still open.
    TavoStatus TAVO_Close(DeviceSession handle) override {
        return sessions_.erase(handle) == 1 ? TAVO_OK : SIM_ERR_BAD_HANDLE;
    }

    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        if (buffer == nullptr && count != 0) {
            return SIM_ERR_ARGUMENT;
        }
        return WithinImage(handle, offset, count, Access::Read, [&](ImageFile& file, std::uint64_t stored) {
            const auto kept =
                static_cast<std::uint32_t>(offset < stored ? std::min<std::uint64_t>(count, stored - offset) : 0);
            std::fill(buffer + kept, buffer + count, std::uint8_t{0xFF});
            return file.ReadAt(offset, buffer, kept) ? TAVO_OK : SIM_ERR_IO;
        });
    }

    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        if (data == nullptr && count != 0) {
            return SIM_ERR_ARGUMENT;
        }
        return WithinImage(handle, offset, count, Access::Write, [&](ImageFile& file, std::uint64_t) {
            return file.WriteAt(offset, data, count) && file.Sync() ? TAVO_OK : SIM_ERR_IO;
        });
    }

    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        if (block < 0) {
            return SIM_ERR_OUT_OF_RANGE;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(block) * FLASH_BLOCK_SIZE;
        return WithinImage(handle, offset, FLASH_BLOCK_SIZE, Access::Write, [&](ImageFile& file, std::uint64_t) {
            return FillErased(file, offset, offset + FLASH_BLOCK_SIZE) && file.Sync() ? TAVO_OK : SIM_ERR_IO;
        });
    }

private:
    enum class Access { Read, Write };

    // Runs `operation` with the file and its size, once the session, the access and the range are allowed.
    template <typename Operation>
    TavoStatus WithinImage(DeviceSession handle, std::uint64_t offset, std::uint64_t count, Access access,
                           Operation operation) {
        const auto it = sessions_.find(handle);
        if (it == sessions_.end()) {
            return SIM_ERR_BAD_HANDLE;
        }
        ImageFile& file = it->second;
        if (access == Access::Write && file.ReadOnly()) {
            return SIM_ERR_READ_ONLY;
        }
        const auto size = file.Size();
        if (!size) {
            return SIM_ERR_IO;
        }
        // A read-only image was not extended at the open: it counts as the least flash there is.
        const std::uint64_t flash = file.ReadOnly() ? std::max<std::uint64_t>(*size, SIMULATED_FLASH_MIN_SIZE) : *size;
        if (offset > flash || count > flash - offset) {
            return SIM_ERR_OUT_OF_RANGE;
        }
        return operation(file, *size);
    }

    DeviceSession NextHandle() {
        // Bounded: at most sessions_.size() + 1 candidates can be taken.
        for (std::size_t tries = 0; tries <= sessions_.size(); ++tries) {
            const DeviceSession candidate = next_++;
            if (candidate != 0 && sessions_.find(candidate) == sessions_.end()) {
                return candidate;
            }
        }
        return next_++;  // unreachable in practice: sessions cannot cover the whole 32-bit range
    }

    std::filesystem::path path_;
    std::map<DeviceSession, ImageFile> sessions_;
    DeviceSession next_ = 1;
};

#ifdef _WIN32
// Wide on Windows, so that a path outside the ANSI code page survives.
std::filesystem::path FromEnvironment(const wchar_t* name) {
    std::array<wchar_t, 32768> value;  // the largest value Windows allows
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) {
        return {};
    }
    return std::filesystem::path(std::wstring(value.data(), length));
}
#else
std::filesystem::path FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    return std::filesystem::path(value);
}
#endif

}  // namespace

std::filesystem::path DefaultUnitFlashPath() {
    std::filesystem::path dataHome;
#ifdef _WIN32
    if (auto chosen = FromEnvironment(L"ZIRKCONF_UNIT_FLASH"); !chosen.empty()) {
        return chosen;
    }
    dataHome = FromEnvironment(L"LOCALAPPDATA");
#else
    if (auto chosen = FromEnvironment(UNIT_FLASH_ENV); !chosen.empty()) {
        return chosen;
    }
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (auto xdg = FromEnvironment("XDG_DATA_HOME"); xdg.is_absolute()) {
        dataHome = xdg;
    } else {
        std::filesystem::path home = FromEnvironment("HOME");
        if (home.empty()) {
            if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
                home = entry->pw_dir;
            }
        }
        if (!home.empty()) {
            dataHome = home / ".local" / "share";
        }
    }
#endif
    if (dataHome.empty()) {
        return {};
    }
    return dataHome / "zirkconf" / "unit-flash.bin";
}

std::unique_ptr<DeviceAccess> MakeSimulatedUnit(std::filesystem::path imagePath) {
    return std::make_unique<SimulatedUnit>(std::move(imagePath));
}

std::unique_ptr<DeviceAccess> MakeSimulatedUnit() {
    return MakeSimulatedUnit(DefaultUnitFlashPath());
}

}  // namespace zirkconf
