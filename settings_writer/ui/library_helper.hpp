// The helper process that serves a device library of the other bitness (a 32-bit TAVOMOD.dll for the 64-bit
// Zirkconf): where it is and how it is started.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "zirkconf/device_library.hpp"
#include "zirkconf/helper_device.hpp"

namespace zirkconf::ui {

// The 32-bit helper's file name, beside Zirkconf.exe in the Windows download.
inline constexpr const char* DEVICE_HELPER_32_NAME = "ZirkconfDevice32.exe";

// The helper beside the program in `programFolder`, or null where this build has none.
std::unique_ptr<LibraryHelper> MakeLibraryHelper(const std::filesystem::path& programFolder);

// A helper started as `program LIBRARY` for the libraries of `machines`. The process lives as long as the
// device it gives, and ends with it.
std::unique_ptr<LibraryHelper> MakeProcessLibraryHelper(const std::filesystem::path& program,
                                                        std::vector<LibraryMachine> machines,
                                                        const HelperTimeouts& timeouts = {});

}  // namespace zirkconf::ui
