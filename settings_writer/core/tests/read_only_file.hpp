// A flash image that this process may read but not write, as a read-only file or file system would be.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
// way to the file must let others pass. Active() is false where none of this could be arranged, and Reason()
// says why, for the test's skip: a temporary folder that nobody may enter (TMPDIR in root's home) is one.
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
        if (error) reason_ = "the image cannot be made read-only here: " + error.message();
#ifdef __linux__
        if (active_ && ::geteuid() == 0) {
            // Each call gives the value before it, so the second tells whether the first took.
            ::setfsgid(NOBODY);
            ::setfsuid(NOBODY);
            asUser_ = ::setfsgid(NOBODY) == static_cast<int>(NOBODY) && ::setfsuid(NOBODY) == static_cast<int>(NOBODY);
            active_ = asUser_;
            if (!asUser_) reason_ = "the superuser cannot act as user nobody here";
        }
        // The test is about a file that can be read but not written: as whoever checks now, it must open for
        // reading. A folder on the way that this user may not pass makes it a different test.
        if (active_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                active_ = false;
                reason_ = std::string(asUser_ ? "user nobody" : "this user") + " cannot read " + path_.string() + " (" +
                          std::strerror(errno) + "); a folder on the way, such as TMPDIR, must let others pass";
            } else {
                ::close(fd);
            }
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
                reason_ = "the read-only attribute stops no one here (wine as root)";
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
    // Why the file could not be arranged; empty while Active().
    const std::string& Reason() const {
        return reason_;
    }

private:
#ifdef __linux__
    static constexpr uid_t NOBODY = 65534;  // user nobody, and group nogroup
#endif
    std::filesystem::path path_;
    std::filesystem::perms old_ = std::filesystem::perms::unknown;
    bool active_ = false;
    bool asUser_ = false;
    std::string reason_;
};

}  // namespace zirkconf::testing
