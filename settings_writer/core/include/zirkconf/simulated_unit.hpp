// A unit simulated on this computer: its flash is an image file, so Zirkconf can be run for real.
//
// The image is at least 8192 bytes and is created erased (all 0xFF) at the first open when missing. Every
// write goes to the file at once, in place, so a crash of Zirkconf never damages other slots. An open
// session holds an advisory lock on the image until its close, so no other session (another running copy,
// or a second one in this process) can write between a transfer's read of the block and its write; an
// open that does not get the lock within SIMULATED_UNIT_LOCK_WAIT fails with SIM_ERR_BUSY and handle 0.
//
// An image that may not be written (a read-only file or file system) is opened for reading: reads work,
// writes and erases fail with SIM_ERR_READ_ONLY, and a session holds a shared lock, so other sessions may
// read meanwhile while one that writes waits. Such an image is never extended; past its end, up to 8192
// bytes, it reads as erased flash.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "zirkconf/device_access.hpp"

namespace zirkconf {

inline constexpr std::uint32_t SIMULATED_FLASH_MIN_SIZE = 8192;

// Another copy holds the lock for a whole transfer, question to its user included; past this wait the unit
// counts as busy, and the open fails as if the unit were unreachable.
inline constexpr std::chrono::milliseconds SIMULATED_UNIT_LOCK_WAIT = std::chrono::seconds(2);

// The simulated unit's own statuses (never returned by the slot store itself).
inline constexpr TavoStatus SIM_ERR_BAD_HANDLE = static_cast<TavoStatus>(0xE0000101u);    // not an open session
inline constexpr TavoStatus SIM_ERR_OUT_OF_RANGE = static_cast<TavoStatus>(0xE0000102u);  // outside the image
inline constexpr TavoStatus SIM_ERR_IO = static_cast<TavoStatus>(0xE0000103u);            // file read/write failed
inline constexpr TavoStatus SIM_ERR_BUSY = static_cast<TavoStatus>(0xE0000104u);      // another session holds the image
inline constexpr TavoStatus SIM_ERR_ARGUMENT = static_cast<TavoStatus>(0xE0000105u);  // null buffer
inline constexpr TavoStatus SIM_ERR_READ_ONLY = static_cast<TavoStatus>(0xE0000106u);  // image open for reading only

// Environment variable that names the image file.
inline constexpr const char* UNIT_FLASH_ENV = "ZIRKCONF_UNIT_FLASH";

// Where the image lives: $ZIRKCONF_UNIT_FLASH when set and not empty; otherwise on Windows
// %LOCALAPPDATA%\zirkconf\unit-flash.bin, elsewhere $XDG_DATA_HOME/zirkconf/unit-flash.bin or
// ~/.local/share/zirkconf/unit-flash.bin. Empty when no location can be found.
std::filesystem::path DefaultUnitFlashPath();

// A simulated unit on the given image file. Nothing is touched until TAVO_OpenA; an image (or its
// folder) that cannot be opened or created, or that another session holds, makes the open fail with
// handle 0. Destroying the unit ends its sessions still open. An open waits at most `lockWait` for the lock.
std::unique_ptr<DeviceAccess> MakeSimulatedUnit(std::filesystem::path imagePath,
                                                std::chrono::milliseconds lockWait = SIMULATED_UNIT_LOCK_WAIT);

// The same on DefaultUnitFlashPath().
std::unique_ptr<DeviceAccess> MakeSimulatedUnit();

}  // namespace zirkconf
