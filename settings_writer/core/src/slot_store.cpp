/*
 * Keeps fixed-length records in one flash block as an append-only run of slots, each starting at a
 * multiple of the record length. AppendSlot reads the block and writes into the first slot whose
 * first two bytes are 0xFF, once the rest of that slot is blank. When no slot is free, it erases
 * the block and starts again at slot 0. ReadLastSlot returns the slot just before the first free
 * one. Both take the record length from the span size.
 */
#include "zirkconf/slot_store.hpp"

#include <algorithm>
#include <array>

namespace zirkconf {
namespace {

using BlockBuffer = std::array<std::uint8_t, FLASH_BLOCK_SIZE>;

// Block offset in 32-bit arithmetic, the same for reading and writing.
std::uint32_t BlockOffset(std::int32_t block) {
    return static_cast<std::uint32_t>(block) * FLASH_BLOCK_SIZE;
}

bool LengthUsable(std::size_t length) {
    // Zero is refused, which also keeps the slot loops from stepping by zero.
    return length != 0 && length % SLOT_LENGTH_UNIT == 0;
}

bool SlotFree(const BlockBuffer& copy, std::size_t offset) {
    // Only the first two bytes mark a slot as taken.
    return copy[offset] == 0xFF && copy[offset + 1] == 0xFF;
}

}  // namespace

TavoStatus AppendSlot(DeviceAccess& device, DeviceSession session, std::int32_t block,
                      std::span<const std::uint8_t> data) {
    const std::size_t length = data.size();
    // Above one block no slot exists; refusing keeps the write inside the block.
    if (!LengthUsable(length) || length > FLASH_BLOCK_SIZE) {
        return SLOT_ERR_LENGTH;
    }
    BlockBuffer copy;
    const std::uint32_t base = BlockOffset(block);
    if (const TavoStatus status = device.TAVO_FlashRead(session, base, copy.data(), FLASH_BLOCK_SIZE);
        status != TAVO_OK) {
        return status;
    }
    std::size_t target = 0;
    bool found = false;
    // Slots start at multiples of length up to the last one that fits. For a 4096-byte block and
    // length 128, that is offsets 0 to 3968, 32 slots.
    for (std::size_t offset = 0; offset <= FLASH_BLOCK_SIZE - length; offset += length) {
        if (SlotFree(copy, offset)) {
            const auto first = copy.begin() + static_cast<std::ptrdiff_t>(offset);
            // A free-looking slot with other bytes already programmed cannot be written over, so
            // the append stops and leaves the erase to its caller.
            if (!std::all_of(first + 2, first + static_cast<std::ptrdiff_t>(length),
                             [](std::uint8_t b) { return b == 0xFF; })) {
                return SLOT_ERR_NOT_BLANK;
            }
            target = offset;
            found = true;
            break;
        }
    }
    if (!found) {
        // Full: the only erase the store does on its own.
        if (const TavoStatus status = device.TAVO_FlashEraseBlk(session, block); status != TAVO_OK) {
            return status;
        }
        // Earlier records are gone after the erase, and the new one goes in slot 0.
        target = 0;
    }
    return device.TAVO_FlashWrite(session, base + static_cast<std::uint32_t>(target), data.data(),
                                  static_cast<std::uint32_t>(length));
}

TavoStatus ReadLastSlot(DeviceAccess& device, DeviceSession session, std::int32_t block,
                        std::span<std::uint8_t> buffer) {
    const std::size_t length = buffer.size();
    if (!LengthUsable(length)) {
        return SLOT_ERR_LENGTH;
    }
    BlockBuffer copy;
    if (const TavoStatus status = device.TAVO_FlashRead(session, BlockOffset(block), copy.data(), FLASH_BLOCK_SIZE);
        status != TAVO_OK) {
        return status;
    }
    // Checked after the read, so a read error is reported first.
    if (length > FLASH_BLOCK_SIZE) {
        return SLOT_ERR_NO_RECORD;
    }
    std::size_t last = 0;
    bool any = false;
    // The scan stops at the first free slot; with no free slot, the final one is returned.
    for (std::size_t offset = 0; offset <= FLASH_BLOCK_SIZE - length; offset += length) {
        if (SlotFree(copy, offset)) {
            break;
        }
        last = offset;
        any = true;
    }
    if (!any) {
        return SLOT_ERR_NO_RECORD;
    }
    std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(last), length, buffer.begin());
    return TAVO_OK;
}

}  // namespace zirkconf
