// The device access layer: the five operations through which Zirkconf reaches the unit's flash.
//
// The maker's own library is not available here; this interface keeps exactly what its callers
// rely on. Statuses are 32-bit values, 0 = success; anything else is shown to the user, never
// interpreted. Implementations: the file-backed simulated unit (simulated_unit.hpp) and the tests'
// in-memory double.
#pragma once

#include <cstdint>

namespace zirkconf {

using TavoStatus = std::int32_t;      // 0 = success
using DeviceSession = std::uint32_t;  // handle of an open unit, 0 = none

inline constexpr TavoStatus TAVO_OK = 0;

// The option word passed unchanged on every open.
inline constexpr std::uint32_t TAVO_OPEN_OPTION = 0x40800000u;

inline constexpr std::uint32_t FLASH_BLOCK_SIZE = 4096;

class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;

    // Lends the unit the dotted address (nullptr: the unit takes one from DHCP) and stores a non-zero
    // handle in `handle` when the unit was reached, 0 when not. Callers ignore the return value.
    virtual TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) = 0;
    // Ends the use of the unit. Callers ignore the return value.
    virtual TavoStatus TAVO_Close(DeviceSession handle) = 0;
    // Offsets and counts in bytes.
    virtual TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                                      std::uint32_t count) = 0;
    virtual TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                                       std::uint32_t count) = 0;
    // Leaves offsets block * 4096 to block * 4096 + 4095 reading 0xFF.
    virtual TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) = 0;
};

}  // namespace zirkconf
