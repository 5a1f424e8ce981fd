// What the simulated unit's tests share, on every platform: the image file read and written whole, sample
// settings, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zirk_test/scratch_folder.hpp"
#include "zirkconf/settings_record.hpp"

namespace zirkconf::testing {

using Flash = std::vector<std::uint8_t>;

inline Flash ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Flash(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Flash& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline DeviceSettings Sample(unsigned n) {
    DeviceSettings s;
    s.serverPort = 100 + n;
    s.serverPassword = "pw" + std::to_string(n);
    s.clientEnabled = (n % 2) == 0;
    s.remoteServer = "host" + std::to_string(n);
    s.clientPassword = "ABCDEFGHIJKLMNOP";
    return s;
}

// A fresh folder under the system's temporary directory, removed afterwards.
class SimulatedUnitTest : public ::testing::Test {
protected:
    // The folders to the image, for a test that reads it as an ordinary user.
    void LetAnyUserThrough() const {
        namespace fs = std::filesystem;
        for (const fs::path& folder : {dir, image.parent_path()}) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
    }

    zirktest::ScratchFolder scratch{"zirkconf-core"};
    std::filesystem::path dir = scratch.Path();
    std::filesystem::path image = dir / "nested" / "unit-flash.bin";
};

}  // namespace zirkconf::testing
