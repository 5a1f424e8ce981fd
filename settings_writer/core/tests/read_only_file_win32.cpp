#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "read_only_file.hpp"

namespace zirkconf::testing {

void ReadOnlyFile::MakePermissionsCount() {
    // Under wine as root the read-only attribute stops no one: the test cannot be arranged there.
    const HANDLE h = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        active_ = false;
        reason_ = "the read-only attribute stops no one here (wine as root)";
    }
}

// Nothing of the thread changed.
void ReadOnlyFile::ForgetPermissions() {}

}  // namespace zirkconf::testing
