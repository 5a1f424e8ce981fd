// A flash image that this process may read but not write, as a read-only file or file system would be.
#pragma once

#include <filesystem>
#include <string>

namespace zirkconf::testing {

// While it lives, the file has no write permission. The superuser, whom permissions do not stop, meanwhile
// checks files as user and group nobody, on this thread only (Linux keeps that per thread); the folders on the
// way to the file must let others pass. Active() is false where none of this could be arranged, and Reason()
// says why, for the test's skip: a temporary folder that nobody may enter (TMPDIR in root's home) is one.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::filesystem::path path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool Active() const { return active_; }
    // Why the file could not be arranged; empty while Active().
    const std::string& Reason() const { return reason_; }

private:
    // This system's part once the permissions are gone (read_only_file_posix.cpp, read_only_file_win32.cpp):
    // that they stop this thread, and that it can still read the file; else Active() becomes false.
    void MakePermissionsCount();
    // Undoes what MakePermissionsCount() changed of this thread.
    void ForgetPermissions();

    std::filesystem::path path_;
    std::filesystem::perms old_ = std::filesystem::perms::unknown;
    bool active_ = false;
    bool asUser_ = false;
    std::string reason_;
};

}  // namespace zirkconf::testing
