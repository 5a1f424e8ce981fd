// What the simulated unit needs of the system: its image file, with a lock that keeps other sessions out, and
// the places where the image lives. simulated_unit_posix.cpp or simulated_unit_win32.cpp defines them (CMake
// picks one); the unit itself, in simulated_unit.cpp, is the same everywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace zirkconf::detail {

// The image file with the few primitives the unit needs. Move-only; unlocks and closes on destruction.
class ImageFile {
public:
    // Opens the image for reading and writing, creating it when missing; an image that may not be written
    // (a read-only file or file system) is opened for reading only.
    static std::optional<ImageFile> Open(const std::filesystem::path& path);

    ImageFile(ImageFile&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID)),
          readOnly_(other.readOnly_),
          locked_(std::exchange(other.locked_, false)) {}
    ImageFile& operator=(ImageFile&& other) noexcept {
        if (this != &other) {
            CloseHandle();
            handle_ = std::exchange(other.handle_, INVALID);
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
    // only, which change nothing. Gives up after `wait`.
    bool Lock(std::chrono::milliseconds wait);
    std::optional<std::uint64_t> Size();
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count);
    bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::uint32_t count);
    bool Sync();

private:
    // A file descriptor, or a HANDLE on Windows; both systems' invalid value is all ones.
    using Native = std::intptr_t;
    static constexpr Native INVALID = -1;

    ImageFile(Native handle, bool readOnly) : handle_(handle), readOnly_(readOnly) {}
    enum class Attempt { Locked, Busy, Failed };
    Attempt TryLock();
    void Unlock();
    void CloseHandle();

    Native handle_;
    bool readOnly_;
    bool locked_ = false;
};

// The value of an environment variable as a path; empty when it is unset or empty. On Windows it is read
// wide, so that a path outside the ANSI code page survives.
std::filesystem::path EnvironmentPath(const char* name);

// The folder of the user's application data, below which the image lives by default; empty when there is none.
std::filesystem::path UserDataFolder();

}  // namespace zirkconf::detail
