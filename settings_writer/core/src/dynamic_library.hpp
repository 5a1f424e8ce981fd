// A library loaded into this process while it runs, and the addresses of its functions.
// dynamic_library_posix.cpp or dynamic_library_win32.cpp defines it (CMake picks one).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace zirkconf::detail {

// Move-only; unloads the library on destruction.
class DynamicLibrary {
public:
    // Loads the file at `file` (made absolute first, so nothing searches for it). On failure the result holds
    // no library and `error` says why, in the system's words.
    static DynamicLibrary Open(const std::filesystem::path& file, std::string& error);

    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary() { Close(); }

    explicit operator bool() const { return handle_ != nullptr; }
    // The exported function `name`, or null.
    void* Find(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void Close();

    void* handle_ = nullptr;  // from dlopen, or an HMODULE
};

}  // namespace zirkconf::detail
