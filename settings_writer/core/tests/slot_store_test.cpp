/*
 * Drives AppendSlot and ReadLastSlot against the in-memory unit and checks both the flash image
 * and the exact list of device calls each one makes. The settings block is block 1, bytes 4096 to
 * 8191, read whole by one call; with 128-byte records it holds 32 slots at 4096 + 128 × k. A slot
 * counts as used unless its first two bytes are both 0xFF, the first unused slot must be all 0xFF,
 * and slots after it are never looked at. A full block is erased and the new record goes to slot
 * 0, and a failing device status ends the operation and comes back as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flash_helpers.hpp"
#include "memory_unit.hpp"
#include "zirkconf/slot_store.hpp"

namespace zirkconf {
namespace {

using testing::BLOCK1;
using testing::MemoryUnit;
using testing::SlotAt;
using testing::SlotOffset;
using Strings = std::vector<std::string>;

// Each test starts from a unit that is already open, with the open call cleared from the log, so
// the expected call lists begin at the store's first read.
class SlotStore : public ::testing::Test {
protected:
    void SetUp() override {
        unit.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
        ASSERT_NE(session, 0u);
        unit.ClearCalls();
    }
    // Lets a case table edit the raw flash image directly, so arranging a state records no device
    // call.
    void Arrange(const std::function<void(std::vector<std::uint8_t>&)>& arrange) { arrange(unit.Flash()); }

    MemoryUnit unit;
    DeviceSession session = 0;
};

// The record every case appends: 0xA5 throughout, except that its first two bytes are 0x00, so
// once written its slot reads as used rather than free.
const SettingsRecord NEW = [] {
    SettingsRecord r;
    r.fill(0xA5);
    r[0] = 0x00;
    r[1] = 0x00;
    return r;
}();

// How the unit logs a 128-byte write; for example At(4224) is slot 1, since 4096 + 1 × 128 = 4224.
std::string At(std::size_t flashOffset) {
    return "write(" + std::to_string(flashOffset) + ",128)";
}

// The block's states, one AppendSlot and one ReadLastSlot each (L = 128).
TEST_F(SlotStore, StateTable) {
    using Flash = std::vector<std::uint8_t>;
    // Each row arranges one flash image, reads the latest record from it and only then appends NEW
    // to the same image, so latestSlot describes the block before the append.
    const struct {
        const char* name;
        std::function<void(Flash&)> arrange;
        TavoStatus appendStatus;
        Strings appendCalls;
        int appendedSlot;  // where NEW lands, -1 = nowhere
        TavoStatus readStatus;
        int latestSlot;  // slot ReadLastSlot returns (before the append)
    } cases[] = {
        {"erased", [](Flash&) {}, 0, {"read(4096,4096)", At(4096)}, 0, SLOT_ERR_NO_RECORD, -1},
        {"1 used", [](Flash& f) { testing::PutValidRecords(f, 1); }, 0, {"read(4096,4096)", At(4224)}, 1, 0, 0},
        {"31 used", [](Flash& f) { testing::PutValidRecords(f, 31); }, 0, {"read(4096,4096)", At(8064)}, 31, 0, 30},
        {"full",
         [](Flash& f) { testing::PutValidRecords(f, 32); },
         0,
         {"read(4096,4096)", "erase(1)", At(4096)},
         0,
         0,
         31},
        {"first free slot not blank",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             // Slot 2 still starts with 0xFF 0xFF, so it is the first free slot, but byte 100 is
             // not erased: the append refuses to write over it, while the read still finds slot 1.
             f[SlotOffset(2) + 100] = 0x00;
         },
         SLOT_ERR_NOT_BLANK,
         {"read(4096,4096)"},
         -1,
         0,
         1},
        {"slot 0 free but not blank",
         [](Flash& f) { f[SlotOffset(0) + 2] = 0x7F; },
         SLOT_ERR_NOT_BLANK,
         {"read(4096,4096)"},
         -1,
         SLOT_ERR_NO_RECORD,
         -1},
        {"free slot's last byte not blank",
         [](Flash& f) {
             testing::PutValidRecords(f, 1);
             // Even the last byte of the free slot is checked; 0xFE there alone is enough for
             // SLOT_ERR_NOT_BLANK.
             f[SlotOffset(1) + 127] = 0xFE;
         },
         SLOT_ERR_NOT_BLANK,
         {"read(4096,4096)"},
         -1,
         0,
         0},
        {"used slots after a free one are ignored",
         [](Flash& f) {
             testing::PutValidRecords(f, 3);
             // Slots 5 and 31 hold records, but slot 3 is free and the scan stops there, so the
             // append goes to slot 3 (4096 + 3 × 128 = 4480) and the read returns slot 2.
             testing::PutSlot(f, 5, testing::ValidRecord(99));
             testing::PutSlot(f, 31, testing::ValidRecord(98));
         },
         0,
         {"read(4096,4096)", At(SlotOffset(3))},
         3,
         0,
         2},
        {"first byte 0xFF, second not: used",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             // Only the second byte of slot 2 is cleared and its first byte stays 0xFF, yet the
             // slot counts as used, so the first free slot becomes 3.
             f[SlotOffset(2) + 1] = 0x00;
         },
         0,
         {"read(4096,4096)", At(SlotOffset(3))},
         3,
         0,
         2},
        {"second byte 0xFF, first not: used",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             // The mirror case: clearing the first byte alone also marks the slot as used.
             f[SlotOffset(2)] = 0x00;
         },
         0,
         {"read(4096,4096)", At(SlotOffset(3))},
         3,
         0,
         2},
        {"data in block 0 does not count",
         [](Flash& f) { std::fill_n(f.begin(), 4096, std::uint8_t{0x00}); },
         0,
         {"read(4096,4096)", At(4096)},
         0,
         SLOT_ERR_NO_RECORD,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit for each row, opened again, so no row sees the flash or the call log of the
        // row before it.
        MemoryUnit fresh;
        unit = std::move(fresh);
        unit.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
        Arrange(c.arrange);
        // Every expectation below is stated relative to this snapshot, taken after arranging.
        const std::vector<std::uint8_t> before = unit.Flash();
        unit.ClearCalls();

        SettingsRecord latest;
        // The 0x5A fill lets a failed read be shown to have left the caller's buffer alone.
        latest.fill(0x5A);
        const SettingsRecord untouched = latest;
        EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, latest), c.readStatus);
        // The read costs exactly one call, the whole block, whatever state the block is in, and it
        // never changes the flash.
        EXPECT_EQ(unit.DescribeCalls(), Strings{"read(4096,4096)"});
        if (c.latestSlot >= 0) {
            EXPECT_EQ(latest, SlotAt(before, static_cast<std::size_t>(c.latestSlot)));
        } else {
            EXPECT_EQ(latest, untouched);  // written only on success
        }
        EXPECT_EQ(unit.Flash(), before);

        unit.ClearCalls();
        EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, NEW), c.appendStatus);
        EXPECT_EQ(unit.DescribeCalls(), c.appendCalls);
        std::vector<std::uint8_t> expected = before;
        if (c.appendedSlot >= 0) {
            // Three calls means read, erase, write: the block was full, so the expected image is
            // block 1 set back to 0xFF before NEW goes into slot 0.
            if (c.appendCalls.size() == 3) {  // erased first
                std::fill_n(expected.begin() + BLOCK1, FLASH_BLOCK_SIZE, std::uint8_t{0xFF});
            }
            testing::PutSlot(expected, static_cast<std::size_t>(c.appendedSlot), NEW);
        }
        EXPECT_EQ(unit.Flash(), expected);

        // What was just stored is what is read back, whenever it landed.
        if (c.appendStatus == 0) {
            EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, latest), 0);
            EXPECT_EQ(latest, NEW);
        }
    }
}

// Thirty-two appends fill slots 0 to 31; the 33rd finds the block full, erases it once and lands
// in slot 0, leaving slots 1 to 31 blank, and every append is at once the latest record.
TEST_F(SlotStore, RollsOverAfterThirtyTwoRecords) {
    for (unsigned n = 0; n < 33; ++n) {
        ASSERT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, testing::ValidRecord(n)), 0) << n;
        SettingsRecord latest;
        ASSERT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, latest), 0);
        EXPECT_EQ(latest, testing::ValidRecord(n));
    }
    EXPECT_EQ(SlotAt(unit.Flash(), 0), testing::ValidRecord(32));
    for (std::size_t k = 1; k < testing::SLOTS_PER_BLOCK; ++k) {
        EXPECT_TRUE(testing::SlotBlank(unit.Flash(), k)) << k;
    }
    std::size_t erases = 0;
    for (const auto& call : unit.Calls()) {
        erases += call.kind == testing::CallKind::Erase ? 1 : 0;
    }
    EXPECT_EQ(erases, 1u);
}

// Lengths that are zero, not a multiple of 128, or larger than the 4096-byte block are refused by
// AppendSlot before any device call, and ReadLastSlot refuses 100 and 0 the same way.
TEST_F(SlotStore, UnusableLengthsNeitherLoopNorLeaveTheBlock) {
    std::vector<std::uint8_t> buffer100(100), buffer0, buffer8192(8192, 0x5A), buffer4224(4224);
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, buffer100), SLOT_ERR_LENGTH);
    EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, buffer100), SLOT_ERR_LENGTH);
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, buffer0), SLOT_ERR_LENGTH);
    EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, buffer0), SLOT_ERR_LENGTH);
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, buffer8192), SLOT_ERR_LENGTH);
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, buffer4224), SLOT_ERR_LENGTH);
    EXPECT_TRUE(unit.Calls().empty()) << "the device was touched";

    // ReadLastSlot does take an 8192-byte buffer and reads the block, yet with a full block of
    // 128-byte records it still reports SLOT_ERR_NO_RECORD, and the buffer keeps its 0x5A fill.
    testing::PutValidRecords(unit.Flash(), 32);
    EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, buffer8192), SLOT_ERR_NO_RECORD);
    EXPECT_EQ(unit.DescribeCalls(), Strings{"read(4096,4096)"});
    EXPECT_TRUE(std::all_of(buffer8192.begin(), buffer8192.end(), [](std::uint8_t b) { return b == 0x5A; }));
}

TEST_F(SlotStore, OtherMultiplesOf128UseSlotsOfThatLength) {
    std::vector<std::uint8_t> big(256, 0x11);
    big[0] = big[1] = 0x00;
    testing::PutValidRecords(unit.Flash(), 3);  // 3 × 128 = slots 0 and 1 of 256 used
    // With 256-byte slots, slot 0 covers block bytes 0 to 255 and slot 1 starts at 256, where the
    // third 128-byte record begins; both count as used, so the write goes to slot 2 at 4096 + 2 ×
    // 256 = 4608.
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, big), 0);
    EXPECT_EQ(unit.DescribeCalls(), (Strings{"read(4096,4096)", "write(4608,256)"}));

    std::vector<std::uint8_t> whole(4096, 0x22);
    whole[0] = whole[1] = 0x00;
    unit.ClearCalls();
    EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, whole), 0);  // the one slot is used: full
    // A record as long as the block is erased and written in one call each, and the read returns
    // it byte for byte.
    EXPECT_EQ(unit.DescribeCalls(), (Strings{"read(4096,4096)", "erase(1)", "write(4096,4096)"}));
    std::vector<std::uint8_t> back(4096);
    EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, back), 0);
    EXPECT_EQ(back, whole);
}

// Whichever call fails, AppendSlot returns the library's status as it is and makes no further
// call; the failing call is logged with its status after the equals sign. Three used slots put the
// write at 4480, and 32 force the erase path.
TEST_F(SlotStore, LibraryStatusesEndTheOperationUnchanged) {
    constexpr TavoStatus FAULT = static_cast<TavoStatus>(0x80001234u);
    const struct {
        const char* name;
        std::size_t used;
        testing::CallKind failing;
        Strings calls;
    } cases[] = {
        {"read fails", 3, testing::CallKind::Read, {"read(4096,4096)=80001234"}},
        {"write fails", 3, testing::CallKind::Write, {"read(4096,4096)", "write(4480,128)=80001234"}},
        {"erase of the full block fails", 32, testing::CallKind::Erase, {"read(4096,4096)", "erase(1)=80001234"}},
        {"write after the erase fails",
         32,
         testing::CallKind::Write,
         {"read(4096,4096)", "erase(1)", "write(4096,128)=80001234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = MemoryUnit();
        unit.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
        testing::PutValidRecords(unit.Flash(), c.used);
        unit.ClearCalls();
        unit.FailEvery(c.failing, FAULT);
        EXPECT_EQ(AppendSlot(unit, session, SETTINGS_BLOCK, NEW), FAULT);
        EXPECT_EQ(unit.DescribeCalls(), c.calls);
    }

    // A failed read in ReadLastSlot also passes the status through and leaves the 0x33 fill in the
    // caller's buffer.
    unit = MemoryUnit();
    unit.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
    testing::PutValidRecords(unit.Flash(), 2);
    unit.FailEvery(testing::CallKind::Read, FAULT);
    SettingsRecord latest;
    latest.fill(0x33);
    EXPECT_EQ(ReadLastSlot(unit, session, SETTINGS_BLOCK, latest), FAULT);
    EXPECT_TRUE(std::all_of(latest.begin(), latest.end(), [](std::uint8_t b) { return b == 0x33; }));
}

TEST_F(SlotStore, BlockOffsetIsThe32BitProductForReadAndWriteAlike) {
    // Block 0x100001 × 4096 wraps to 4096 in 32 bits; the erase gets the number itself.
    constexpr std::int32_t WRAPPING = 0x100001;
    EXPECT_EQ(AppendSlot(unit, session, WRAPPING, NEW), 0);
    EXPECT_EQ(unit.DescribeCalls(), (Strings{"read(4096,4096)", At(4096)}));

    unit.ClearCalls();
    SettingsRecord latest;
    // Block 0 is read from offset 0, and in a fresh image it holds no record.
    EXPECT_EQ(ReadLastSlot(unit, session, 0, latest), SLOT_ERR_NO_RECORD);
    EXPECT_EQ(unit.DescribeCalls(), Strings{"read(0,4096)"});

    // A block past the image: the library's own status comes back unchanged.
    unit.ClearCalls();
    EXPECT_EQ(AppendSlot(unit, session, 2, NEW), MemoryUnit::ERR_OUT_OF_RANGE);
    EXPECT_EQ(unit.DescribeCalls(), Strings{"read(8192,4096)=EEEE0001"});
}

}  // namespace
}  // namespace zirkconf
