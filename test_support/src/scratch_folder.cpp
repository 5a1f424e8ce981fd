/*
 * Claims a folder under the temporary directory by a random eight-hex-digit name through
 * create_directory, which makes it only when no such folder exists, so the held folder is new and
 * empty. The destructor removes it with everything inside, ignoring errors.
 */
#include "zirk_test/scratch_folder.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zirktest {

ScratchFolder::ScratchFolder(const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path();
    std::random_device source;
    std::uniform_int_distribution<unsigned long> digits(0, 0xFFFFFFFFul);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%08lx", digits(source));
        const fs::path candidate = base / ("zirk-test-" + tag + "-" + name);
        std::error_code error;
        // create_directory is false for a folder that exists already: someone else's, tried again.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
        // An error, unlike a name already taken, means no folder can be made there, so other names
        // are not tried.
        if (error) throw std::runtime_error("cannot make a folder in " + base.string() + ": " + error.message());
    }
    throw std::runtime_error("no free folder name in " + base.string());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zirktest
