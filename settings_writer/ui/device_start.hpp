// The unit Zirkconf talks to, chosen once at start: the maker's library named or found, else the simulated unit.
#pragma once

#include <filesystem>
#include <string>

#include "zirkconf/device_library.hpp"
#include "zirkconf/message_box.hpp"

namespace zirkconf::ui {

// What the start looks at: $ZIRKCONF_DEVICE_LIBRARY (read wide on Windows, so any path survives), the
// library folders of this system, and the simulated unit's image.
DeviceSearch StartDeviceSearch(const std::filesystem::path& simulatedImage, LibraryHelper* helper);

// A library that is there but cannot serve is told once at start: the file, the cause, and that transfers cannot
// work. Nothing is shown for a usable unit.
void TellUnusableDevice(const DeviceChoice& choice, MessageBoxService& messages, const std::string& applicationName);

}  // namespace zirkconf::ui
