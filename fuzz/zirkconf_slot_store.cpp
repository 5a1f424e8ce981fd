// Zirkconf's slot store on a random 8192-byte flash image, against a small model of the slots: what a read
// gives, where a write goes, when the block is erased, and that nothing outside the settings block is ever
// read, written or erased. The input also picks one device call to fail.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "check.hpp"
#include "zirkconf/slot_store.hpp"

namespace {

using namespace zirkconf;

// The settings block is the image's second 4096 bytes; the first half must never be touched by any
// call.
constexpr std::uint32_t BLOCK_START = 4096;
constexpr std::uint32_t BLOCK_END = 8192;
constexpr DeviceSession HANDLE = 7;
// The status returned by whichever device call Fails picks, so each expected status shows which
// call failed.
constexpr TavoStatus INJECTED = static_cast<TavoStatus>(0xE0000103u);

class Flash : public DeviceAccess {
public:
    std::array<std::uint8_t, 8192> image{};
    int callsUntilFailure = -1;  // the call that fails, counted from 0; -1 none
    // Counts only the read, write and erase calls, and is reset at the start of each round.
    int calls = 0;

    // Opening and closing always succeed and are not counted, so they can never be the injected
    // failure.
    TavoStatus TAVO_OpenA(DeviceSession& handle, const char*, std::uint32_t) override {
        handle = HANDLE;
        return TAVO_OK;
    }
    TavoStatus TAVO_Close(DeviceSession) override { return TAVO_OK; }
    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        // The range is checked before a failure is injected, so even a failing call must stay
        // inside the block.
        Inside(handle, offset, count);
        if (Fails()) return INJECTED;
        std::copy_n(image.begin() + offset, count, buffer);
        return TAVO_OK;
    }
    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        Inside(handle, offset, count);
        if (Fails()) return INJECTED;
        // Flash bits only go from 1 to 0 without an erase; the store writes only blank slots.
        for (std::uint32_t i = 0; i < count; ++i) FUZZ_CHECK(image[offset + i] == 0xFF);
        std::copy_n(data, count, image.begin() + offset);
        return TAVO_OK;
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        FUZZ_CHECK(handle == HANDLE);
        FUZZ_CHECK(block == SETTINGS_BLOCK);
        if (Fails()) return INJECTED;
        // The erase blanks exactly bytes 4096 to 8191, the whole settings block.
        std::fill(image.begin() + BLOCK_START, image.end(), std::uint8_t{0xFF});
        return TAVO_OK;
    }

private:
    static void Inside(DeviceSession handle, std::uint32_t offset, std::uint32_t count) {
        FUZZ_CHECK(handle == HANDLE);
        // Comparing count against BLOCK_END - offset, rather than adding offset + count, cannot
        // overflow; a zero count at the block's end passes.
        FUZZ_CHECK(offset >= BLOCK_START && offset <= BLOCK_END && count <= BLOCK_END - offset);
    }
    // The post-increment makes call number callsUntilFailure (counted from 0) fail; -1 never
    // matches, because calls starts at 0.
    bool Fails() { return calls++ == callsUntilFailure; }
};

bool Blank(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Flash flash;
    // The image: the input's bytes, repeated records of the seed's choice, or erased.
    const std::vector<std::uint8_t> picked = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 8192));
    flash.image.fill(0xFF);
    // From 0 to 32 records of 128 bytes, each counting 0 to 127, so each record's first byte is 0
    // and its slot is not free; 32 of them fill the block.
    const std::size_t used = in.ConsumeIntegralInRange<std::size_t>(0, 32) * 128;
    for (std::size_t i = 0; i < used; ++i) flash.image[BLOCK_START + i] = static_cast<std::uint8_t>(i % 128);
    // The picked bytes go in last, so more than 4096 of them also overwrite the start of the
    // settings block.
    std::copy(picked.begin(), picked.end(), flash.image.begin());

    for (int round = 0; round < 8 && in.remaining_bytes() > 0; ++round) {
        const bool write = in.ConsumeBool();
        static constexpr std::size_t LENGTHS[] = {128, 256, 384, 1024, 2048, 4096, 0, 100, 4224, 8192};
        // The listed lengths cover the edge cases: zero, a length that is not a multiple of 128
        // (100), and lengths larger than the block (4224 and 8192).
        const std::size_t length = in.ConsumeBool() ? in.PickValueInArray(LENGTHS) : in.ConsumeIntegralInRange(0, 9000);
        flash.calls = 0;
        // -1 injects no failure; 0, 1 or 2 fails the first, second or third counted call of this
        // round.
        flash.callsUntilFailure = in.ConsumeIntegralInRange(-1, 2);
        const auto before = flash.image;
        const bool lengthUsable = length != 0 && length % 128 == 0;
        const std::uint8_t* block = before.data() + BLOCK_START;

        // The model's slots: every `length` bytes, the first one with 0xFF 0xFF in front being free.
        std::size_t firstFree = 4096;
        if (lengthUsable && length <= 4096) {
            for (std::size_t at = 0; at + length <= 4096; at += length) {
                if (block[at] == 0xFF && block[at + 1] == 0xFF) {
                    firstFree = at;
                    break;
                }
            }
        }
        // For example, with a length of 384 the slots start at 0, 384, … 3840, and the last 128
        // bytes are never a slot; the block is full when none of those slots starts with 0xFF
        // 0xFF.
        const bool full = firstFree == 4096 || firstFree + length > 4096;

        if (write) {
            std::vector<std::uint8_t> record(length);
            for (std::size_t i = 0; i < length; ++i)
                record[i] = static_cast<std::uint8_t>(in.ConsumeIntegral<std::uint8_t>() & 0x7F);
            const TavoStatus status = AppendSlot(flash, HANDLE, SETTINGS_BLOCK, record);
            auto expected = before;
            TavoStatus expectedStatus = TAVO_OK;
            // A bad length must be refused before any device call is made.
            if (!lengthUsable || length > 4096) {
                expectedStatus = SLOT_ERR_LENGTH;
                FUZZ_CHECK(flash.calls == 0);
            } else if (flash.callsUntilFailure == 0) {
                expectedStatus = INJECTED;  // the read
            } else if (!full && !Blank(block + firstFree, length)) {
                expectedStatus = SLOT_ERR_NOT_BLANK;
            } else if (full) {
                // A full block is erased (call 1) and the record written at its start (call 2); if
                // that write fails, the block is left erased.
                if (flash.callsUntilFailure == 1) {
                    expectedStatus = INJECTED;  // the erase
                } else {
                    std::fill(expected.begin() + BLOCK_START, expected.end(), std::uint8_t{0xFF});
                    if (flash.callsUntilFailure == 2) {
                        expectedStatus = INJECTED;
                    } else {
                        std::copy(record.begin(), record.end(), expected.begin() + BLOCK_START);
                    }
                }
            } else if (flash.callsUntilFailure == 1) {
                expectedStatus = INJECTED;  // the write
            } else {
                std::copy(record.begin(), record.end(), expected.begin() + BLOCK_START + firstFree);
            }
            FUZZ_CHECK(status == expectedStatus);
            FUZZ_CHECK(flash.image == expected);
        } else {
            // The 0x5A fill shows whether the store touched the buffer, which it must not do on
            // any refusal or failure.
            std::vector<std::uint8_t> buffer(length, 0x5A);
            const TavoStatus status = ReadLastSlot(flash, HANDLE, SETTINGS_BLOCK, buffer);
            FUZZ_CHECK(flash.image == before);
            if (!lengthUsable) {
                FUZZ_CHECK(status == SLOT_ERR_LENGTH && flash.calls == 0);
            } else if (flash.callsUntilFailure == 0) {
                FUZZ_CHECK(status == INJECTED);
            } else if (length > 4096 || firstFree == 0) {
                FUZZ_CHECK(status == SLOT_ERR_NO_RECORD);
            } else {
                // The slot before the first free one, or the last whole slot of a full block.
                const std::size_t last = full ? (4096 / length - 1) * length : firstFree - length;
                FUZZ_CHECK(status == TAVO_OK);
                FUZZ_CHECK(std::equal(buffer.begin(), buffer.end(), block + last));
                continue;
            }
            FUZZ_CHECK(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x5A; }));
        }
    }
    return 0;
}
