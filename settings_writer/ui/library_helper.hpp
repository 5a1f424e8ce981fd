// The helper process that serves a device library of the other bitness (a 32-bit TAVOMOD.dll for the 64-bit
// Zirkconf): where it is and how it is started.
#pragma once

#include <filesystem>
#include <memory>

#include "zirkconf/device_library.hpp"

namespace zirkconf::ui {

// The helper beside the program in `programFolder`, or null where this build has none.
std::unique_ptr<LibraryHelper> MakeLibraryHelper(const std::filesystem::path& programFolder);

}  // namespace zirkconf::ui
