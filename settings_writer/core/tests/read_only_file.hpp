// A flash image that this process may read but not write, as a read-only file or file system would be.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <sys/fsuid.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace zirkconf::testing {

// While it lives, the file has no write permission. The superuser, whom permissions do not stop, meanwhile
// checks files as user and group nobody, on this thread only (Linux keeps that per thread); the folders on the
// way to the file must let others pass. Active() is false where none of this could be arranged.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
        namespace fs = std::filesystem;
        std::error_code error;
        old_ = fs::status(path_, error).permissions();
        if (!error) {
            fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove, error);
        }
        active_ = !error;
#ifdef __linux__
        if (active_ && ::geteuid() == 0) {
            // Each call gives the value before it, so the second tells whether the first took.
            ::setfsgid(NOBODY);
            ::setfsuid(NOBODY);
            asUser_ = ::setfsgid(NOBODY) == static_cast<int>(NOBODY) && ::setfsuid(NOBODY) == static_cast<int>(NOBODY);
            active_ = asUser_;
        }
#endif
#ifdef _WIN32
        // Under wine as root the read-only attribute stops no one: the test cannot be arranged there.
        if (active_) {
            const HANDLE h = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                ::CloseHandle(h);
                active_ = false;
            }
        }
#endif
    }
    ~ReadOnlyFile() {
#ifdef __linux__
        if (asUser_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
#endif
        std::error_code ignored;
        std::filesystem::permissions(path_, old_, std::filesystem::perm_options::replace, ignored);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool Active() const {
        return active_;
    }

private:
#ifdef __linux__
    static constexpr uid_t NOBODY = 65534;  // user nobody, and group nogroup
#endif
    std::filesystem::path path_;
    std::filesystem::perms old_ = std::filesystem::perms::unknown;
    bool active_ = false;
    bool asUser_ = false;
};

}  // namespace zirkconf::testing
