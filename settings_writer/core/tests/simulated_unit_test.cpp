/*
 * Tests of the simulated unit that hold on every platform, each in a fresh folder from
 * SimulatedUnitTest. Most drive whole transfers through a RecordingWindow, whose log and messages
 * show what the user would see, then compare the image file byte for byte with the blocks and
 * slots the transfer should leave. The others call the TAVO_ methods directly to check their own
 * statuses, how the file is created and extended, and read-only images. The rest check that one
 * open session excludes every other until its close, whether from the same unit object or another
 * copy of the program, and within which wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "flash_helpers.hpp"
#include "image_lock_probe.hpp"
#include "read_only_file.hpp"
#include "recording_window.hpp"
#include "simulated_unit_fixture.hpp"
#include "zirkconf/simulated_unit.hpp"
#include "zirkconf/slot_store.hpp"
#include "zirkconf/transfer.hpp"

namespace zirkconf {
namespace {

namespace fs = std::filesystem;
using testing::AnotherCopyCouldLock;
using testing::Flash;
using testing::OtherCopy;
using testing::ReadFile;
using testing::Sample;
using testing::SimulatedUnitTest;
using testing::WriteFile;

// The lock wait of a test that waits for it to run out: a fraction of the program's own
// (SIMULATED_UNIT_LOCK_WAIT, which ALockHeldTooLongGivesBusyAfterTheProgramsTwoSeconds takes).
constexpr auto SHORT_LOCK_WAIT = std::chrono::milliseconds(100);

TEST_F(SimulatedUnitTest, WritesReadsRollsOverAndSurvivesAReopen) {
    Flash before;
    {
        auto unit = MakeSimulatedUnit(image);
        // Making the unit object creates nothing; the file first appears at the first open.
        EXPECT_FALSE(fs::exists(image)) << "created before the first open";
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        window.controls = Sample(0);
        window.Write(*unit);
        ASSERT_FALSE(window.messages.empty());
        EXPECT_EQ(window.messages.back().text, MSG_WRITE_DONE);

        // Created erased, at least two blocks, the record in place at 4096.
        const Flash file = ReadFile(image);
        // Only slot 0's 128 bytes at offset 4096 may differ from 0xFF.
        ASSERT_EQ(file.size(), SIMULATED_FLASH_MIN_SIZE);
        EXPECT_EQ(testing::SlotAt(file, 0), EncodeSettings(Sample(0)));
        for (std::size_t i = 0; i < file.size(); ++i) {
            if (i < 4096 || i >= 4096 + 128) {
                ASSERT_EQ(file[i], 0xFF) << "offset " << i;
            }
        }

        // 33 writes in all: the 33rd finds the block full and starts it again.
        for (unsigned n = 1; n < 33; ++n) {
            // Writes Sample(1) to Sample(32), after Sample(0) above.
            window.controls = Sample(n);
            window.Write(*unit);
            ASSERT_EQ(window.messages.back().text, MSG_WRITE_DONE) << n;
            // After the 32nd write (n = 31) all 32 slots of the block are in use; this snapshot
            // shows them before the 33rd write.
            if (n == 31) {
                before = ReadFile(image);
            }
        }
        ASSERT_EQ(before.size(), SIMULATED_FLASH_MIN_SIZE);
        for (unsigned k = 0; k < 32; ++k) {
            EXPECT_EQ(testing::SlotAt(before, k), EncodeSettings(Sample(k))) << k;
        }
    }
    // The 33rd write found no free slot, erased the block and put Sample(32) into slot 0, leaving
    // the other slots blank.
    const Flash after = ReadFile(image);
    EXPECT_EQ(testing::SlotAt(after, 0), EncodeSettings(Sample(32)));
    for (std::size_t k = 1; k < testing::SLOTS_PER_BLOCK; ++k) {
        EXPECT_TRUE(testing::SlotBlank(after, k)) << k;
    }

    // Another unit object on the same file, as in the next run of the program.
    auto again = MakeSimulatedUnit(image);
    std::vector<std::string> log;
    testing::RecordingWindow window(log);
    window.Read(*again);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.settings, Sample(32));
}

TEST_F(SimulatedUnitTest, OwnStatusesForCallsOutsideTheImageOrSession) {
    auto unit = MakeSimulatedUnit(image);
    DeviceSession a = 0;
    // The address argument is accepted, and the unit opens on its image file all the same.
    unit->TAVO_OpenA(a, "192.168.0.10", TAVO_OPEN_OPTION);
    ASSERT_NE(a, 0u);

    std::uint8_t buffer[16] = {};
    const struct {
        const char* name;
        TavoStatus actual;
        TavoStatus expected;
    } cases[] = {
        {"read at the end", unit->TAVO_FlashRead(a, 8192 - 16, buffer, 16), 0},
        {"read past the end", unit->TAVO_FlashRead(a, 8192 - 15, buffer, 16), SIM_ERR_OUT_OF_RANGE},
        {"read far past the end", unit->TAVO_FlashRead(a, 0xFFFFFFF0u, buffer, 16), SIM_ERR_OUT_OF_RANGE},
        {"write past the end", unit->TAVO_FlashWrite(a, 8192, buffer, 1), SIM_ERR_OUT_OF_RANGE},
        {"erase block 2", unit->TAVO_FlashEraseBlk(a, 2), SIM_ERR_OUT_OF_RANGE},
        {"erase block -1", unit->TAVO_FlashEraseBlk(a, -1), SIM_ERR_OUT_OF_RANGE},
        {"null buffer", unit->TAVO_FlashRead(a, 0, nullptr, 16), SIM_ERR_ARGUMENT},
        {"unknown handle", unit->TAVO_FlashRead(a + 100, 0, buffer, 16), SIM_ERR_BAD_HANDLE},
        {"close", unit->TAVO_Close(a), 0},
        {"closed handle", unit->TAVO_FlashWrite(a, 4096, buffer, 16), SIM_ERR_BAD_HANDLE},
        {"close twice", unit->TAVO_Close(a), SIM_ERR_BAD_HANDLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStatus(c.actual), FormatStatus(c.expected)) << c.name;
    }

    // The next session gets a new handle; the old one stays dead.
    DeviceSession b = 0;
    // A new session gets a new handle, and the closed one stays refused.
    unit->TAVO_OpenA(b, nullptr, TAVO_OPEN_OPTION);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(FormatStatus(unit->TAVO_FlashEraseBlk(a, 1)), FormatStatus(SIM_ERR_BAD_HANDLE));
    EXPECT_EQ(unit->TAVO_FlashEraseBlk(b, 1), 0);
    unit->TAVO_Close(b);
    // The image is still all erased: every write above was refused, and erasing block 1 left it as
    // it was.
    EXPECT_EQ(ReadFile(image), Flash(8192, 0xFF));
}

TEST_F(SimulatedUnitTest, OpenFailsWhenTheImageCannotBeCreated) {
    fs::create_directories(dir);
    { std::ofstream blocker(dir / "plain-file"); }
    std::vector<std::string> log;
    testing::RecordingWindow window(log);
    // Under a plain file, the folder itself, and an empty path: none can be opened as the image.
    for (const fs::path& path : {dir / "plain-file" / "unit-flash.bin", dir, fs::path()}) {
        auto unit = MakeSimulatedUnit(path);
        // Starting at 12345 shows that a failed open sets the handle to 0.
        DeviceSession handle = 12345;
        unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
        EXPECT_EQ(handle, 0u) << path;
        // The window lives across paths, so each round starts with no messages.
        window.messages.clear();
        window.Write(*unit);
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].text, MSG_CONNECT_FAILED);
    }
}

TEST_F(SimulatedUnitTest, ShortImageIsExtendedErasedAndALargerOneUsedAsItIs) {
    Flash shortImage(100, 0x00);
    Flash shortExtended(8192, 0xFF);
    std::fill_n(shortExtended.begin(), 100, std::uint8_t{0x00});
    // Three blocks, the third filled with a pattern the unit must not touch; the zero at offset 0
    // marks block 0.
    Flash larger(12288, 0xFF);
    for (std::size_t i = 8192; i < larger.size(); ++i) {
        larger[i] = static_cast<std::uint8_t>(i * 7);  // a third block the unit must leave alone
    }
    larger[0] = 0x00;

    const struct {
        const char* name;
        Flash start;
        Flash afterOpen;
    } cases[] = {
        {"100 bytes", shortImage, shortExtended},
        {"12288 bytes", larger, larger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, c.start);
        auto unit = MakeSimulatedUnit(image);
        DeviceSession handle = 0;
        unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
        ASSERT_NE(handle, 0u);
        // Opening fills the short file up to 8192 bytes with 0xFF and leaves the larger file as it
        // is.
        EXPECT_EQ(ReadFile(image), c.afterOpen);

        // The unit reads back the bytes the file kept, over the whole image.
        Flash whole(c.afterOpen.size());
        // Reading all 12288 bytes of the larger image succeeds, so the range follows a file that
        // is larger than the minimum.
        EXPECT_EQ(unit->TAVO_FlashRead(handle, 0, whole.data(), static_cast<std::uint32_t>(whole.size())), 0);
        EXPECT_EQ(whole, c.afterOpen);
        unit->TAVO_Close(handle);

        // A write changes its slot and nothing else.
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        window.controls = Sample(3);
        window.Write(*unit);
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].text, MSG_WRITE_DONE);
        Flash expected = c.afterOpen;
        // A write puts Sample(3) into slot 0 of block 1 and changes no other byte.
        testing::PutSlot(expected, 0, EncodeSettings(Sample(3)));
        EXPECT_EQ(ReadFile(image), expected);
        // Removing the image lets the next case start from its own bytes.
        fs::remove(image);
    }
}

// A transfer that meets foreign data or refuses a record changes the image file exactly as told.
TEST_F(SimulatedUnitTest, QuestionsAndRefusalsOnTheImageFile) {
    const std::string question = "box " + std::string(MSG_CONFIRM_ERASE);
    const std::string done = "box " + std::string(MSG_WRITE_DONE);
    const std::string aborted = "box " + std::string(MSG_WRITE_ABORTED);
    const std::string readFailed = "box " + std::string(MSG_READ_FAILED);
    enum class Run { Write, Read };
    const struct {
        const char* name;
        std::function<void(Flash&)> arrange;
        std::deque<MessageAnswer> answers;
        Run run;
        std::vector<std::string> expected;
        bool blockRewritten;  // block 1 erased and the new record in slot 0; otherwise the file is unchanged
    } cases[] = {
        {"foreign latest record, Yes",
         [](Flash& f) {
             // Two valid records and then a foreign one in slot 2, which is then the latest.
             testing::PutValidRecords(f, 2);
             testing::PutSlot(f, 2, testing::ForeignRecord(0));
         },
         {MessageAnswer::Yes},
         Run::Write,
         {"collect", question, done},
         true},
        {"foreign record alone, Yes",
         [](Flash& f) { testing::PutSlot(f, 0, testing::ForeignRecord(1)); },
         {MessageAnswer::Yes},
         Run::Write,
         {"collect", question, done},
         true},
        {"foreign latest record, No",
         [](Flash& f) { testing::PutSlot(f, 0, testing::ForeignRecord(0)); },
         {MessageAnswer::No},
         Run::Write,
         {"collect", question, aborted},
         false},
        {"first free slot not blank, Yes",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             // One stray zero byte keeps slot 2, the first free one, from being blank, so the unit
             // cannot write there without erasing.
             f[testing::SlotOffset(2) + 100] = 0x00;
         },
         {MessageAnswer::Yes},
         Run::Write,
         {"collect", question, done},
         true},
        {"first free slot not blank, No",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             f[testing::SlotOffset(2) + 100] = 0x00;
         },
         {MessageAnswer::No},
         Run::Write,
         {"collect", question, aborted},
         false},
        {"read, latest record without the magic",
         [](Flash& f) {
             // The latest record, in slot 3, is foreign, so the read fails; older valid records
             // are not used instead.
             testing::PutValidRecords(f, 3);
             testing::PutSlot(f, 3, testing::ForeignRecord(2));
         },
         {},
         Run::Read,
         {readFailed},
         false},
        {"read, erased block", [](Flash&) {}, {}, Run::Read, {readFailed}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flash start(SIMULATED_FLASH_MIN_SIZE, 0xFF);
        // Block 0 is filled with 0x5A, so any write into it shows in the final comparison.
        std::fill_n(start.begin(), FLASH_BLOCK_SIZE, std::uint8_t{0x5A});  // block 0 is never touched
        c.arrange(start);
        WriteFile(image, start);

        auto unit = MakeSimulatedUnit(image);
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        // A write collects Sample(4) from the controls; Sample(9) is what the window shows, so a
        // refused read must leave it.
        window.controls = Sample(4);
        window.settings = Sample(9);
        window.answers = c.answers;
        if (c.run == Run::Write) {
            window.Write(*unit);
        } else {
            window.Read(*unit);
            EXPECT_EQ(window.settings, Sample(9)) << "the window took a refused record";
            EXPECT_EQ(window.controls, Sample(4));
        }
        EXPECT_EQ(log, c.expected);
        // Every prepared answer must have been used by a question.
        EXPECT_TRUE(window.answers.empty()) << "not every prepared answer was asked for";

        Flash expected = start;
        if (c.blockRewritten) {
            // A rewritten block is all 0xFF except slot 0, which holds the collected Sample(4).
            std::fill(expected.begin() + FLASH_BLOCK_SIZE, expected.begin() + 2 * FLASH_BLOCK_SIZE, std::uint8_t{0xFF});
            testing::PutSlot(expected, 0, EncodeSettings(Sample(4)));
        }
        EXPECT_EQ(ReadFile(image), expected);
        fs::remove(image);
    }
}

// An image that may not be written is read as any other; every write fails with the unit's own status, on
// whichever path it comes, and the file stays as it was.
TEST_F(SimulatedUnitTest, AReadOnlyImageIsReadAndEveryWriteFailsWithItsStatus) {
    const std::string failed = "box " + std::string(MSG_WRITE_FAILED_PREFIX) + "E0000106";
    const std::string eraseFailed = "box " + std::string(MSG_ERASE_FAILED_PREFIX) + "E0000106";
    const std::string question = "box " + std::string(MSG_CONFIRM_ERASE);
    const std::string aborted = "box " + std::string(MSG_WRITE_ABORTED);
    const std::string readFailed = "box " + std::string(MSG_READ_FAILED);
    // An image of the minimum size with the given number of valid records from slot 0.
    const auto records = [](std::size_t count) {
        Flash f(SIMULATED_FLASH_MIN_SIZE, 0xFF);
        testing::PutValidRecords(f, count);
        return f;
    };
    Flash foreign = records(2);
    testing::PutSlot(foreign, 2, testing::ForeignRecord(0));
    // The file cannot be extended, so bytes past its end read as erased; the read shows Sample(7),
    // whose port is 100 + 7 = 107.
    Flash shortWithRecord(FLASH_BLOCK_SIZE + 128, 0x00);  // cannot be extended: the rest reads as erased
    testing::PutSlot(shortWithRecord, 0, EncodeSettings(Sample(7)));

    enum class Run { Write, Read };
    const struct {
        const char* name;
        Flash start;
        Run run;
        std::deque<MessageAnswer> answers;
        std::vector<std::string> expected;
        std::optional<unsigned> port;  // the server port that a successful read shows
    } cases[] = {
        {"read", records(3), Run::Read, {}, {"show", "update"}, 1002u},
        {"read a short image", shortWithRecord, Run::Read, {}, {"show", "update"}, 107u},
        {"read an empty image", Flash(), Run::Read, {}, {readFailed}, std::nullopt},
        {"write into a free slot", records(3), Run::Write, {}, {"collect", failed}, std::nullopt},
        {"write into an empty image", Flash(), Run::Write, {}, {"collect", failed}, std::nullopt},
        {"write into a full block, erased first", records(32), Run::Write, {}, {"collect", failed}, std::nullopt},
        {"write over a foreign record, Yes",
         foreign,
         Run::Write,
         {MessageAnswer::Yes},
         {"collect", question, eraseFailed},
         std::nullopt},
        {"write over a foreign record, No",
         foreign,
         Run::Write,
         {MessageAnswer::No},
         {"collect", question, aborted},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(image, c.start);
        // The image is written afresh for each case, so the folders are opened to other users
        // again each time.
        LetAnyUserThrough();
        auto unit = MakeSimulatedUnit(image);
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        window.controls = Sample(4);
        window.settings = Sample(9);
        window.answers = c.answers;
        {
            // Read-only only around the transfer, so the checks and the removal below run after it
            // ends.
            const testing::ReadOnlyFile readOnly(image);
            if (!readOnly.Active()) {
                GTEST_SKIP() << readOnly.Reason();
            }
            if (c.run == Run::Write) {
                window.Write(*unit);
            } else {
                window.Read(*unit);
            }
        }
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(window.answers.empty());
        if (c.port) {
            EXPECT_EQ(window.settings.serverPort, *c.port);
        } else if (c.run == Run::Read) {
            EXPECT_EQ(window.settings, Sample(9)) << "the window took a refused record";
        }
        // Every case, failed or refused, leaves the file byte for byte as it started.
        EXPECT_EQ(ReadFile(image), c.start) << "the image changed";
        fs::remove(image);
    }
}

// One open session excludes every other until it closes, so a second transfer cannot pick the slot the
// first is about to write.
TEST_F(SimulatedUnitTest, ASecondSessionWaitsUntilTheFirstCloses) {
    const struct {
        const char* name;
        bool sameUnit;  // the second session on the same unit object, or on another one (another copy)
    } cases[] = {
        {"same unit", true},
        {"another unit on the same file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The short wait makes the refused second session give up after 100 ms.
        auto first = MakeSimulatedUnit(image, SHORT_LOCK_WAIT);
        auto other = c.sameUnit ? nullptr : MakeSimulatedUnit(image, SHORT_LOCK_WAIT);
        DeviceAccess& second = c.sameUnit ? *first : *other;

        DeviceSession held = 0;
        first->TAVO_OpenA(held, nullptr, TAVO_OPEN_OPTION);
        ASSERT_NE(held, 0u);
        const Flash before = ReadFile(image);

        // Refused after the bounded wait, as an unreachable unit.
        std::vector<std::string> log;
        testing::RecordingWindow window(log);
        window.controls = Sample(2);
        // The second transfer cannot open while the first session is held, and reports a failed
        // connection.
        window.Write(second);
        EXPECT_EQ(log, (std::vector<std::string>{"collect", "box " + std::string(MSG_CONNECT_FAILED)}));
        EXPECT_EQ(ReadFile(image), before) << "the second session wrote while the first was open";

        // The first session still owns the block, then lets go.
        ASSERT_EQ(AppendSlot(*first, held, SETTINGS_BLOCK, EncodeSettings(Sample(1))), 0);
        first->TAVO_Close(held);
        log.clear();
        // Once the first session closes, the same transfer succeeds and takes the next free slot,
        // slot 1.
        window.Write(second);
        EXPECT_EQ(log, (std::vector<std::string>{"collect", "box " + std::string(MSG_WRITE_DONE)}));
        const Flash after = ReadFile(image);
        EXPECT_EQ(testing::SlotAt(after, 0), EncodeSettings(Sample(1)));
        EXPECT_EQ(testing::SlotAt(after, 1), EncodeSettings(Sample(2)));
        fs::remove(image);
    }
}

TEST_F(SimulatedUnitTest, DestroyingTheUnitEndsItsOpenSession) {
    auto first = MakeSimulatedUnit(image);
    DeviceSession held = 0;
    first->TAVO_OpenA(held, nullptr, TAVO_OPEN_OPTION);
    ASSERT_NE(held, 0u);
    // The unit object is destroyed without TAVO_Close on its session.
    first.reset();

    auto next = MakeSimulatedUnit(image);
    DeviceSession handle = 0;
    // A fresh unit opens with status 0, so destroying the first released the image's lock.
    EXPECT_EQ(next->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION), 0);
    EXPECT_NE(handle, 0u);
    next->TAVO_Close(handle);
}

TEST_F(SimulatedUnitTest, TheOpenWaitsForAnotherCopyAndTheSessionHoldsTheLockUntilItsClose) {
    // Another copy of the program holds the lock until the open has been seen waiting for it.
    WriteFile(image, Flash(SIMULATED_FLASH_MIN_SIZE, 0xFF));
    // OtherCopy stands for another copy of the program holding the image's lock.
    OtherCopy other(image);
    ASSERT_TRUE(other.TryLock());
    auto unit = MakeSimulatedUnit(image);
    DeviceSession handle = 0;
    TavoStatus status = -1;
    std::atomic<bool> opened{false};
    testing::LockWaitWatch opener;
    std::thread open([&] {
        opener.Enter();
        status = unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
        opened = true;
    });
    // The open tries the lock, pauses and tries again: seen pausing, it has been turned away.
    const bool turnedAway = opener.SeenPausing(10);
    // Read before the unlock: the open must not have finished while the lock was held elsewhere.
    const bool openedWhileHeld = opened.load();
    // Releasing the lock lets the waiting open finish, and join waits for it.
    other.Unlock();
    open.join();
    EXPECT_TRUE(turnedAway) << "the open was never seen waiting for the lock";
    EXPECT_FALSE(openedWhileHeld) << "opened while another copy held the lock";
    EXPECT_EQ(status, 0);
    ASSERT_NE(handle, 0u);

    // Held between the calls of one transfer, not just during each; the image stays readable meanwhile.
    EXPECT_FALSE(AnotherCopyCouldLock(image));
    // 128 bytes, all zero but the third, so the 0x42 lands at 4096 + 2 = 4098.
    const std::uint8_t data[128] = {0x00, 0x00, 0x42};
    EXPECT_EQ(unit->TAVO_FlashWrite(handle, 4096, data, 128), 0);
    EXPECT_FALSE(AnotherCopyCouldLock(image));
    // The held lock does not stop reading the file.
    EXPECT_EQ(ReadFile(image)[4098], 0x42);
    unit->TAVO_Close(handle);
    // Closing the session releases the lock to other copies.
    EXPECT_TRUE(AnotherCopyCouldLock(image));
}

// The one test that takes the program's own wait, which MakeSimulatedUnit gives unless told.
TEST_F(SimulatedUnitTest, ALockHeldTooLongGivesBusyAfterTheProgramsTwoSeconds) {
    WriteFile(image, Flash(SIMULATED_FLASH_MIN_SIZE, 0xFF));
    // No wait given, so the program's own applies.
    auto unit = MakeSimulatedUnit(image);
    DeviceSession handle = 12345;
    {
        OtherCopy other(image);
        ASSERT_TRUE(other.TryLock());
        const auto start = std::chrono::steady_clock::now();
        // The open gives up with SIM_ERR_BUSY instead of waiting for ever.
        EXPECT_EQ(FormatStatus(unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION)), FormatStatus(SIM_ERR_BUSY));
        const auto took = std::chrono::steady_clock::now() - start;
        // At least the program's two seconds, and well under ten.
        EXPECT_GE(took, std::chrono::seconds(2));
        EXPECT_LT(took, std::chrono::seconds(10)) << "instead of hanging";
        EXPECT_EQ(handle, 0u);
    }
    // The other copy released its lock when its scope ended, so a new open succeeds.
    unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
    EXPECT_NE(handle, 0u);
    unit->TAVO_Close(handle);
}

}  // namespace
}  // namespace zirkconf
