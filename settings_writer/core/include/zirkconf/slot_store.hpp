// The settings slot store: an append-only log of fixed-size records in one 4096-byte flash block.
//
// Each write goes into the first free slot (first two bytes 0xFF); the latest record is the slot just
// before it. The block is erased only when all slots are used. Each operation reads the block once
// into a fixed buffer and writes once; nothing is allocated on the heap and no state is kept.
#pragma once

#include <cstdint>
#include <span>

#include "zirkconf/device_access.hpp"

namespace zirkconf {

inline constexpr std::int32_t SETTINGS_BLOCK = 1;
inline constexpr std::size_t SLOT_LENGTH_UNIT = 128;

// The store's own statuses, next to the library's.
inline constexpr TavoStatus SLOT_ERR_LENGTH = static_cast<TavoStatus>(0xFFFF0210u);     // length not usable
inline constexpr TavoStatus SLOT_ERR_NOT_BLANK = static_cast<TavoStatus>(0xFFFF0212u);  // first free slot not blank
inline constexpr TavoStatus SLOT_ERR_NO_RECORD = static_cast<TavoStatus>(0xFFFF0004u);  // no record in the block

// Stores data (L = data.size() bytes) in the first free slot of `block`. L must be a non-zero multiple
// of 128 and at most 4096, else SLOT_ERR_LENGTH before the device is touched. A full block is erased
// first. Device statuses are returned unchanged.
TavoStatus AppendSlot(DeviceAccess& device, DeviceSession session, std::int32_t block,
                      std::span<const std::uint8_t> data);

// Copies the latest record of `block` (L = buffer.size() bytes) into buffer, which is written only on
// success. L not a non-zero multiple of 128: SLOT_ERR_LENGTH before the device is touched; L above
// 4096 or no record: SLOT_ERR_NO_RECORD.
TavoStatus ReadLastSlot(DeviceAccess& device, DeviceSession session, std::int32_t block,
                        std::span<std::uint8_t> buffer);

}  // namespace zirkconf
