/*
 * Strips every write bit from the image for the object's lifetime and afterwards puts back the
 * permissions it saved. The platform's MakePermissionsCount runs only once the bits are off and
 * the object is active. ForgetPermissions runs before the old permissions are restored.
 */
#include "read_only_file.hpp"

#include <system_error>
#include <utility>

namespace zirkconf::testing {

ReadOnlyFile::ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
    namespace fs = std::filesystem;
    std::error_code error;
    old_ = fs::status(path_, error).permissions();
    if (!error) {
        fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, error);
    }
    active_ = !error;
    if (error) reason_ = "the image cannot be made read-only here: " + error.message();
    if (active_) MakePermissionsCount();
}

ReadOnlyFile::~ReadOnlyFile() {
    ForgetPermissions();
    std::error_code ignored;
    std::filesystem::permissions(path_, old_, std::filesystem::perm_options::replace, ignored);
}

}  // namespace zirkconf::testing
