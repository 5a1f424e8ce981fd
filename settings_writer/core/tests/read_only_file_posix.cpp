#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "read_only_file.hpp"

// Linux keeps per thread the user and group that files are checked as; elsewhere the superuser cannot be
// checked as another user without changing the whole process.
#ifdef __linux__
#include <sys/fsuid.h>

namespace {

constexpr uid_t NOBODY = 65534;  // user nobody, and group nogroup

bool CheckFilesAsNobody() {
    // Each call gives the value before it, so the second tells whether the first took.
    ::setfsgid(NOBODY);
    ::setfsuid(NOBODY);
    return ::setfsgid(NOBODY) == static_cast<int>(NOBODY) && ::setfsuid(NOBODY) == static_cast<int>(NOBODY);
}

void CheckFilesAsOurselves() {
    ::setfsuid(0);
    ::setfsgid(0);
}

}  // namespace
#else
namespace {

bool CheckFilesAsNobody() {
    return false;
}

void CheckFilesAsOurselves() {}

}  // namespace
#endif

namespace zirkconf::testing {

void ReadOnlyFile::MakePermissionsCount() {
    if (::geteuid() == 0) {
        asUser_ = CheckFilesAsNobody();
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
}

void ReadOnlyFile::ForgetPermissions() {
    if (asUser_) CheckFilesAsOurselves();
}

}  // namespace zirkconf::testing
