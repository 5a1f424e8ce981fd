// Helpers for arranging the settings block of a test flash image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "zirkconf/settings_record.hpp"
#include "zirkconf/slot_store.hpp"

namespace zirkconf::testing {

inline constexpr std::size_t SLOTS_PER_BLOCK = FLASH_BLOCK_SIZE / SETTINGS_RECORD_SIZE;
inline constexpr std::size_t BLOCK1 = FLASH_BLOCK_SIZE;  // flash offset of block 1

inline std::size_t SlotOffset(std::size_t slot) {
    return BLOCK1 + slot * SETTINGS_RECORD_SIZE;
}

// A valid settings record, different for each n.
inline SettingsRecord ValidRecord(unsigned n) {
    DeviceSettings s;
    s.serverPort = 1000 + n;
    return EncodeSettings(s);
}

// Used by some other program: in use, but without the magic.
inline SettingsRecord ForeignRecord(unsigned n) {
    SettingsRecord r;
    r.fill(static_cast<std::uint8_t>(0x40 + n));
    r[0] = 0x12;
    return r;
}

inline void PutSlot(std::vector<std::uint8_t>& flash, std::size_t slot, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), flash.begin() + static_cast<std::ptrdiff_t>(SlotOffset(slot)));
}

inline void PutValidRecords(std::vector<std::uint8_t>& flash, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        PutSlot(flash, k, ValidRecord(static_cast<unsigned>(k)));
    }
}

inline SettingsRecord SlotAt(const std::vector<std::uint8_t>& flash, std::size_t slot) {
    SettingsRecord r;
    std::copy_n(flash.begin() + static_cast<std::ptrdiff_t>(SlotOffset(slot)), r.size(), r.begin());
    return r;
}

inline bool SlotBlank(const std::vector<std::uint8_t>& flash, std::size_t slot) {
    const SettingsRecord r = SlotAt(flash, slot);
    return std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace zirkconf::testing
