/*
 * Drives the settings transfer, through a recording window and through WriteSettingsToDevice and
 * ReadSettingsFromDevice directly, against the in-memory unit. The window steps, device calls and
 * message boxes are checked as one interleaved log. A write collects and encodes the typed
 * settings, opens the unit, reads the block once to look at the latest record, then stores it
 * through the slot store; a foreign latest record or a not-blank free slot makes it ask the user
 * before erasing block 1. A failed open shows the connect box with no close. A read opens, reads
 * the block and closes, and only then shows and updates the window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "flash_helpers.hpp"
#include "memory_unit.hpp"
#include "recording_window.hpp"
#include "zirkconf/slot_store.hpp"
#include "zirkconf/transfer.hpp"

namespace zirkconf {
namespace {

using testing::CallKind;
using testing::MemoryUnit;
using testing::RecordingWindow;
using Strings = std::vector<std::string>;
using Flash = std::vector<std::uint8_t>;

// Box texts as the window logs them; the two-argument form appends a formatted status to a message
// prefix, the way the failure boxes show it.
std::string Box(std::string_view text) {
    return "box " + std::string(text);
}
std::string Box(std::string_view prefix, const char* status) {
    return Box(std::string(prefix) + status);
}
const std::string CONNECT_FAILED = Box(MSG_CONNECT_FAILED);
const std::string QUESTION = Box(MSG_CONFIRM_ERASE);
const std::string ABORTED = Box(MSG_WRITE_ABORTED);
const std::string DONE = Box(MSG_WRITE_DONE);
const std::string READ_FAILED = Box(MSG_READ_FAILED);
// The open log holds the address, or none when it is automatic, followed by the open option; LOOK
// is one read of the whole settings block, and close(1) closes the handle the unit hands out.
const std::string OPEN_AUTO = "open(none,40800000)";
const std::string LOOK = "read(4096,4096)";
const std::string CLOSE = "close(1)";

// The status that failing calls are given; the tests check that it is passed through and shown as
// 8000ABCD.
constexpr TavoStatus FAULT = static_cast<TavoStatus>(0x8000ABCDu);

// Settings the user typed: client on, so every field travels.
DeviceSettings Typed() {
    DeviceSettings s;
    s.serverPort = 2323;
    s.serverPassword = "server-pw";
    s.rangeAD1 = 1;
    s.clientEnabled = true;
    s.remoteServer = "192.168.0.200";
    s.clientPort = 50000;
    s.clientPassword = "0123456789abcdef";
    s.monitorInterval = 500;
    s.statusToPout = true;
    return s;
}

class Transfer : public ::testing::Test {
public:  // the case tables arrange the fixture from lambdas
    // The unit and the window write into the same log, so one expected list fixes the order of
    // window steps, device calls and boxes.
    Transfer() {
        unit.SetObserver(&log);
        window.controls = Typed();
    }
    void Write() { window.Write(unit); }
    void Read() { window.Read(unit); }
    // The record a correct write must store is the encoding of the typed settings.
    SettingsRecord NewRecord() const { return EncodeSettings(Typed()); }

    // Declared before unit and window because the window holds a reference to it and the unit a
    // pointer; it must be built first and outlive both.
    Strings log;
    MemoryUnit unit;
    RecordingWindow window{log};
};

// OpenDeviceSession passes no address when autoAddress is non-zero and the dotted form of
// deviceAddress otherwise; it returns the unit's handle, or 0 when the open fails.
TEST_F(Transfer, OpenPassesNoAddressOrTheDottedOne) {
    ConnectionOptions options;
    EXPECT_EQ(OpenDeviceSession(unit, options), MemoryUnit::OPEN_HANDLE);
    EXPECT_EQ(unit.LastOpenAddress(), std::nullopt);
    // Each open is closed before the next one, so every open starts from a closed unit.
    unit.TAVO_Close(MemoryUnit::OPEN_HANDLE);

    options.autoAddress = 5;  // any non-zero value is automatic
    OpenDeviceSession(unit, options);
    EXPECT_EQ(unit.LastOpenAddress(), std::nullopt);
    unit.TAVO_Close(MemoryUnit::OPEN_HANDLE);

    options.autoAddress = 0;
    options.deviceAddress = NetworkAddress(10, 0, 0, 5);
    OpenDeviceSession(unit, options);
    EXPECT_EQ(unit.LastOpenAddress(), "10.0.0.5");
    unit.TAVO_Close(MemoryUnit::OPEN_HANDLE);

    // Even the invalid address is passed on in dotted form; it is not turned into an automatic
    // open.
    options.deviceAddress = INVALID_DOTTED_ADDRESS;
    OpenDeviceSession(unit, options);
    EXPECT_EQ(unit.LastOpenAddress(), "255.255.255.255");
    // Every open, automatic or not, carries TAVO_OPEN_OPTION.
    for (const auto& call : unit.Calls()) {
        if (call.kind == CallKind::Open) {
            EXPECT_EQ(call.option, TAVO_OPEN_OPTION);
        }
    }

    unit.SetReachable(false);
    EXPECT_EQ(OpenDeviceSession(unit, options), 0u);
}

// UTF-8 whatever the compiler's execution character set.
std::string Utf8(std::u8string_view text) {
    // Copies each char8_t unit as one char.
    return std::string(text.begin(), text.end());
}

// The texts as the user must see them, written out here rather than taken from the code's constants.
TEST(TransferMessages, EveryTextByteForByte) {
    // Both failure prefixes are followed by a status, so appending %08X gives the whole format
    // text to compare with the expected one, which ends the same way.
    const auto withStatus = [](std::string_view prefix) { return std::string(prefix) + "%08X"; };
    const struct {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"connect failed", std::string(MSG_CONNECT_FAILED), Utf8(u8"デバイスに接続できませんでした。")},
        {"confirm erase", std::string(MSG_CONFIRM_ERASE),
         Utf8(u8"設定領域が他のアプリケーションで使用されている可能性があります。\n消去して書き込みを続けますか?")},
        {"erase failed", withStatus(MSG_ERASE_FAILED_PREFIX), Utf8(u8"消去に失敗しました。QD_STATUS = %08X")},
        {"write aborted", std::string(MSG_WRITE_ABORTED), Utf8(u8"書き込みを中断しました。")},
        {"write failed", withStatus(MSG_WRITE_FAILED_PREFIX), Utf8(u8"書き込みに失敗しました。QD_STATUS = %08X")},
        {"write done", std::string(MSG_WRITE_DONE), Utf8(u8"正常に終了しました。")},
        {"read failed", std::string(MSG_READ_FAILED), Utf8(u8"有効なデータが読み出せませんでした。")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

// A negative status shows as its 32-bit two's complement: -1 becomes FFFFFFFF, and
// SLOT_ERR_NOT_BLANK shows as FFFF0212.
TEST_F(Transfer, StatusesShowAsEightUpperCaseHexDigits) {
    EXPECT_EQ(FormatStatus(SLOT_ERR_NOT_BLANK), "FFFF0212");
    EXPECT_EQ(FormatStatus(0), "00000000");
    EXPECT_EQ(FormatStatus(0x1A), "0000001A");
    EXPECT_EQ(FormatStatus(-1), "FFFFFFFF");
}

// Every path of the write as one sequence of window steps, device calls and boxes.
TEST_F(Transfer, WritePaths) {
    // In a successful write LOOK appears twice: once for the write's own check of the latest
    // record and once inside AppendSlot.
    const struct {
        const char* name;
        std::function<void(Transfer&)> arrange;
        Strings expected;
    } cases[] = {
        {"erased block", [](Transfer&) {}, {"collect", OPEN_AUTO, LOOK, LOOK, "write(4096,128)", CLOSE, DONE}},
        {"three records",
         [](Transfer& t) { testing::PutValidRecords(t.unit.Flash(), 3); },
         {"collect", OPEN_AUTO, LOOK, LOOK, "write(4480,128)", CLOSE, DONE}},
        {"full block: erased without a question",
         [](Transfer& t) { testing::PutValidRecords(t.unit.Flash(), 32); },
         {"collect", OPEN_AUTO, LOOK, LOOK, "erase(1)", "write(4096,128)", CLOSE, DONE}},
        {"collect fails", [](Transfer& t) { t.window.collectSucceeds = false; }, {"collect"}},
        {"unreachable, automatic address",
         [](Transfer& t) { t.unit.SetReachable(false); },
         {"collect", OPEN_AUTO, CONNECT_FAILED}},
        {"unreachable, fixed address",
         [](Transfer& t) {
             // With a fixed address the open log carries it in dotted form, and a failed open
             // still ends at the connect box with no close.
             t.unit.SetReachable(false);
             t.window.connection.autoAddress = 0;
             t.window.connection.deviceAddress = NetworkAddress(10, 0, 0, 5);
         },
         {"collect", "open(10.0.0.5,40800000)", CONNECT_FAILED}},
        {"fixed address reached",
         [](Transfer& t) {
             t.window.connection.autoAddress = 0;
             t.window.connection.deviceAddress = NetworkAddress(192, 168, 0, 10);
         },
         {"collect", "open(192.168.0.10,40800000)", LOOK, LOOK, "write(4096,128)", CLOSE, DONE}},
        {"foreign latest record, No",
         [](Transfer& t) {
             // A foreign record in slot 0 is the latest record, so the question comes right after
             // the first look, before the store's own read.
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::No};
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, ABORTED, CLOSE}},
        {"foreign latest record, box dismissed",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             // Dismissing the box counts as No.
             t.window.answers = {MessageAnswer::Cancel};
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, ABORTED, CLOSE}},
        {"foreign latest record, Yes",
         [](Transfer& t) {
             // After Yes the whole block is erased and the store finds it empty, so the record
             // goes to slot 0 at 4096 even though four records stood before the foreign one.
             testing::PutValidRecords(t.unit.Flash(), 4);
             testing::PutSlot(t.unit.Flash(), 4, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::Yes};
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, "erase(1)", LOOK, "write(4096,128)", CLOSE, DONE}},
        {"foreign latest record, Yes, erase fails",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::Yes};
             // An erase the user agreed to reports with the erase-failed prefix; the store's own
             // erase of a full block reports as a write failure instead.
             t.unit.FailEvery(CallKind::Erase, FAULT);
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, "erase(1)=8000ABCD", Box(MSG_ERASE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"foreign latest record, Yes, the store's write fails",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::Yes};
             t.unit.FailEvery(CallKind::Write, FAULT);
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, "erase(1)", LOOK, "write(4096,128)=8000ABCD",
          Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"first free slot not blank, Yes",
         [](Transfer& t) {
             // Slot 2 is free but not blank, so here the store's refusal raises the question, not
             // the look, and both LOOKs come before it.
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.Flash()[testing::SlotOffset(2) + 100] = 0x00;
             t.window.answers = {MessageAnswer::Yes};
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, QUESTION, "erase(1)", LOOK, "write(4096,128)", CLOSE, DONE}},
        {"first free slot not blank, Yes, erase fails",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.Flash()[testing::SlotOffset(2) + 100] = 0x00;
             t.window.answers = {MessageAnswer::Yes};
             t.unit.FailEvery(CallKind::Erase, FAULT);
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, QUESTION, "erase(1)=8000ABCD", Box(MSG_ERASE_FAILED_PREFIX, "8000ABCD"),
          CLOSE}},
        {"first free slot not blank, Yes, the second store's write fails",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.Flash()[testing::SlotOffset(2) + 100] = 0x00;
             t.window.answers = {MessageAnswer::Yes};
             t.unit.FailEvery(CallKind::Write, FAULT);
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, QUESTION, "erase(1)", LOOK, "write(4096,128)=8000ABCD",
          Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"first free slot not blank, Yes, the second store's read fails",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.Flash()[testing::SlotOffset(2) + 100] = 0x00;
             t.window.answers = {MessageAnswer::Yes};
             t.unit.FailCall(4, FAULT);  // open, look, store's read, erase, then this read
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, QUESTION, "erase(1)", "read(4096,4096)=8000ABCD",
          Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"first free slot not blank, No",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.Flash()[testing::SlotOffset(2) + 100] = 0x00;
             t.window.answers = {MessageAnswer::No};
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, QUESTION, ABORTED, CLOSE}},
        {"foreign record, then a not-blank slot: two questions, two erases",
         [](Transfer& t) {
             // SetEraseClears(false) keeps the not-blank byte through both erases, so after the
             // second Yes the store fails again with SLOT_ERR_NOT_BLANK, shown as FFFF0212, and
             // the write gives up without asking a third time.
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.unit.Flash()[testing::SlotOffset(1) + 5] = 0x00;
             t.unit.SetEraseClears(false);
             t.window.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, "erase(1)", LOOK, QUESTION, "erase(1)", LOOK,
          Box(MSG_WRITE_FAILED_PREFIX, "FFFF0212"), CLOSE}},
        {"foreign record, then a not-blank slot, No the second time",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.unit.Flash()[testing::SlotOffset(1) + 5] = 0x00;
             t.unit.SetEraseClears(false);
             t.window.answers = {MessageAnswer::Yes, MessageAnswer::No};
         },
         {"collect", OPEN_AUTO, LOOK, QUESTION, "erase(1)", LOOK, QUESTION, ABORTED, CLOSE}},
        {"look fails: no question, the store reads again",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             // Call 1 is the look; when it fails the foreign check is skipped, and the store
             // appends behind the foreign record, in slot 1, without a question.
             t.unit.FailCall(1, FAULT);
         },
         {"collect", OPEN_AUTO, "read(4096,4096)=8000ABCD", LOOK, "write(4224,128)", CLOSE, DONE}},
        {"both reads fail",
         [](Transfer& t) { t.unit.FailEvery(CallKind::Read, FAULT); },
         {"collect", OPEN_AUTO, "read(4096,4096)=8000ABCD", "read(4096,4096)=8000ABCD",
          Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"write fails",
         [](Transfer& t) { t.unit.FailEvery(CallKind::Write, FAULT); },
         {"collect", OPEN_AUTO, LOOK, LOOK, "write(4096,128)=8000ABCD", Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"),
          CLOSE}},
        {"erase of the full block fails",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 32);
             // This erase is the store's own, for a full block, so its failure shows the
             // write-failed prefix.
             t.unit.FailEvery(CallKind::Erase, FAULT);
         },
         {"collect", OPEN_AUTO, LOOK, LOOK, "erase(1)=8000ABCD", Box(MSG_WRITE_FAILED_PREFIX, "8000ABCD"), CLOSE}},
        {"close fails: nobody looks at its status",
         [](Transfer& t) { t.unit.FailEvery(CallKind::Close, FAULT); },
         {"collect", OPEN_AUTO, LOOK, LOOK, "write(4096,128)", "close(1)=8000ABCD", DONE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture outlives the rows, so each row resets the log, the unit (with the log as its
        // observer again), the prepared answers, the connection and the record image.
        log.clear();
        unit = MemoryUnit();
        unit.SetObserver(&log);
        window.answers.clear();
        window.collectSucceeds = true;
        window.connection = ConnectionOptions{};
        // Zeroing recordImage lets the later check prove that this write filled it.
        window.recordImage.fill(0x00);
        c.arrange(*this);
        Write();
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(window.answers.empty()) << "not every prepared answer was asked for";
        if (c.expected.size() > 1) {  // collected and encoded before the unit is opened
            EXPECT_EQ(window.settings, Typed());
            EXPECT_EQ(window.recordImage, NewRecord());
        }
    }
}

// What the write gives back: how it ended, the failing status, and the record it built, which it builds
// before it opens the unit.
TEST_F(Transfer, WriteGivesHowItEnded) {
    // Unreachable and aborted writes end with TAVO_OK; only the failures carry the device or store
    // status.
    const struct {
        const char* name;
        std::function<void(Transfer&)> arrange;
        WriteOutcome outcome;
        TavoStatus status;
    } cases[] = {
        {"written", [](Transfer&) {}, WriteOutcome::Written, TAVO_OK},
        {"unreachable", [](Transfer& t) { t.unit.SetReachable(false); }, WriteOutcome::Unreachable, TAVO_OK},
        {"No to the question",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::No};
         },
         WriteOutcome::Aborted, TAVO_OK},
        {"Yes, the erase fails",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.window.answers = {MessageAnswer::Yes};
             t.unit.FailEvery(CallKind::Erase, FAULT);
         },
         WriteOutcome::EraseFailed, FAULT},
        {"the store fails", [](Transfer& t) { t.unit.FailEvery(CallKind::Write, FAULT); }, WriteOutcome::Failed, FAULT},
        {"the retry meets a not-blank slot again",
         [](Transfer& t) {
             testing::PutSlot(t.unit.Flash(), 0, testing::ForeignRecord(0));
             t.unit.Flash()[testing::SlotOffset(1) + 5] = 0x00;
             t.unit.SetEraseClears(false);
             t.window.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
         },
         WriteOutcome::Failed, SLOT_ERR_NOT_BLANK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = MemoryUnit();
        window.answers.clear();
        c.arrange(*this);
        // A separate window with its own log keeps these boxes out of the fixture's log; the
        // answers prepared on the fixture's window are handed over to it.
        Strings quiet;
        testing::RecordingWindow boxes(quiet);
        boxes.answers = window.answers;
        // The function is called directly with Typed() and default options, without the window's
        // collect step; the record comes back even when the unit is unreachable.
        const WriteResult result = WriteSettingsToDevice(unit, ConnectionOptions{}, Typed(), boxes.Messages());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.record, NewRecord());
        // Whatever the outcome, the unit ends closed.
        EXPECT_FALSE(unit.IsOpen());
    }
}

// What the read gives back: the record's values on top of the held ones, or nothing when it told a failure.
TEST_F(Transfer, ReadGivesTheRecordsValuesOverTheHeldOnes) {
    Strings quiet;
    testing::RecordingWindow boxes(quiet);
    DeviceSettings held;
    held.remoteServer = "held.example";
    held.clientPort = 8080;
    // A fresh, erased block yields no settings and the read-failed box.
    EXPECT_EQ(ReadSettingsFromDevice(unit, ConnectionOptions{}, held, boxes.Messages()), std::nullopt);

    DeviceSettings clientOff;
    clientOff.serverPort = 65535;
    clientOff.rangeDA1 = 1;
    clientOff.remoteServer = "not stored";
    // Encoded with the client off, the record does not carry the client fields: the held
    // remoteServer and clientPort survive, while serverPort and rangeDA1 come from the record.
    testing::PutSlot(unit.Flash(), 0, EncodeSettings(clientOff));
    DeviceSettings expected = held;
    expected.serverPort = 65535;
    expected.rangeDA1 = 1;
    EXPECT_EQ(ReadSettingsFromDevice(unit, ConnectionOptions{}, held, boxes.Messages()), expected);

    unit.SetReachable(false);
    EXPECT_EQ(ReadSettingsFromDevice(unit, ConnectionOptions{}, held, boxes.Messages()), std::nullopt);
    // The successful read in between shows no box, so the quiet log holds only the two failures.
    EXPECT_EQ(quiet, (Strings{READ_FAILED, CONNECT_FAILED}));
}

// After Yes to the foreign record, the erase leaves only the new record, in slot 0.
TEST_F(Transfer, WriteStoresTheRecordWhereTheReadFindsIt) {
    testing::PutSlot(unit.Flash(), 0, testing::ForeignRecord(0));
    window.answers = {MessageAnswer::Yes};
    Write();
    EXPECT_EQ(testing::SlotAt(unit.Flash(), 0), NewRecord());
    for (std::size_t k = 1; k < testing::SLOTS_PER_BLOCK; ++k) {
        EXPECT_TRUE(testing::SlotBlank(unit.Flash(), k));
    }

    // A window holding other values reads back exactly what was written.
    window.settings = DeviceSettings{};
    window.controls = DeviceSettings{};
    log.clear();
    Read();
    // A read makes all its device calls and closes before the window is shown and updated.
    EXPECT_EQ(log, (Strings{OPEN_AUTO, LOOK, CLOSE, "show", "update"}));
    EXPECT_EQ(window.settings, Typed());
    // All sixteen characters of the client password come back.
    EXPECT_EQ(window.controls.clientPassword, "0123456789abcdef");
    EXPECT_TRUE(window.clientControlsEnabled);
}

TEST_F(Transfer, ReadPaths) {
    // The held settings have the client on, so a record with the client off visibly switches it
    // off.
    const DeviceSettings before = [] {
        DeviceSettings s;
        s.serverPort = 77;
        s.remoteServer = "held.example";
        s.clientPort = 8080;
        s.clientPassword = "held";
        s.monitorInterval = 3000;
        s.statusToPout = true;
        s.clientEnabled = true;
        return s;
    }();
    DeviceSettings clientOff;
    clientOff.serverPort = 24;
    clientOff.outputsReadOnly = true;

    const struct {
        const char* name;
        std::function<void(Transfer&)> arrange;
        Strings expected;
    } cases[] = {
        {"unreachable", [](Transfer& t) { t.unit.SetReachable(false); }, {OPEN_AUTO, CONNECT_FAILED}},
        {"erased block", [](Transfer&) {}, {OPEN_AUTO, LOOK, READ_FAILED, CLOSE}},
        {"foreign latest record",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             testing::PutSlot(t.unit.Flash(), 2, testing::ForeignRecord(1));
         },
         {OPEN_AUTO, LOOK, READ_FAILED, CLOSE}},
        {"read fails",
         [](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 2);
             t.unit.FailEvery(CallKind::Read, FAULT);
         },
         {OPEN_AUTO, "read(4096,4096)=8000ABCD", READ_FAILED, CLOSE}},
        {"record with the client off",
         [&](Transfer& t) {
             testing::PutValidRecords(t.unit.Flash(), 5);
             testing::PutSlot(t.unit.Flash(), 5, EncodeSettings(clientOff));
         },
         {OPEN_AUTO, LOOK, CLOSE, "show", "update"}},
        {"fixed address",
         [](Transfer& t) {
             t.window.connection.autoAddress = 0;
             t.window.connection.deviceAddress = NetworkAddress(10, 0, 0, 5);
             t.unit.SetReachable(false);
         },
         {"open(10.0.0.5,40800000)", CONNECT_FAILED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        unit = MemoryUnit();
        unit.SetObserver(&log);
        window.connection = ConnectionOptions{};
        window.settings = before;
        window.controls = Typed();  // what the user typed since; not taken in by a read
        window.clientControlsEnabled = true;
        c.arrange(*this);
        const Flash flashBefore = unit.Flash();
        Read();
        EXPECT_EQ(log, c.expected);
        // A read never changes the flash and always leaves the unit closed, the failing paths
        // included.
        EXPECT_EQ(unit.Flash(), flashBefore);
        EXPECT_FALSE(unit.IsOpen());
        // Only a successful read ends with update.
        if (c.expected.back() == "update") {
            DeviceSettings expected = before;
            // The record's serverPort and outputsReadOnly replace the held ones and clientEnabled
            // becomes false; the held client fields stay, and the controls are set from the whole
            // result, so the typed values are gone.
            expected.serverPort = 24;
            expected.outputsReadOnly = true;
            expected.clientEnabled = false;
            EXPECT_EQ(window.settings, expected);
            EXPECT_EQ(window.controls, expected);  // typed client values replaced by the held ones
            EXPECT_FALSE(window.clientControlsEnabled);
        } else {
            // On any failure neither the held settings nor the typed controls change.
            EXPECT_EQ(window.settings, before);
            EXPECT_EQ(window.controls, Typed());
        }
    }
}

// Which slots hold what; an erase by the store or on the user's Yes is the only way to lose one.
struct SafetyStart {
    const char* name;
    std::function<void(Flash&)> arrange;
    // The replies the write is given, one for each question it asks.
    std::deque<MessageAnswer> answers;
};

// For each starting state, every device call of the undisturbed run is made to fail in turn, and
// the test checks that sessions balance, block 0 is untouched, and records are lost only after a
// successful erase.
TEST_F(Transfer, AFailingDeviceCallNeverLosesRecordsUnlessTheBlockIsErased) {
    const SafetyStart starts[] = {
        {"erased", [](Flash&) {}, {}},
        {"three records", [](Flash& f) { testing::PutValidRecords(f, 3); }, {}},
        {"31 records", [](Flash& f) { testing::PutValidRecords(f, 31); }, {}},
        {"full", [](Flash& f) { testing::PutValidRecords(f, 32); }, {}},
        {"foreign latest, Yes",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             testing::PutSlot(f, 2, testing::ForeignRecord(0));
         },
         {MessageAnswer::Yes}},
        {"foreign latest, No",
         [](Flash& f) { testing::PutSlot(f, 0, testing::ForeignRecord(0)); },
         {MessageAnswer::No}},
        {"not-blank free slot, Yes",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             f[testing::SlotOffset(2) + 50] = 0x01;
         },
         {MessageAnswer::Yes}},
        {"not-blank free slot, No",
         [](Flash& f) {
             testing::PutValidRecords(f, 2);
             f[testing::SlotOffset(2) + 50] = 0x01;
         },
         {MessageAnswer::No}},
    };
    const SettingsRecord fresh = NewRecord();
    for (const auto& start : starts) {
        // How many device calls the write makes when nothing fails.
        std::size_t calls = 0;
        {
            // The probe runs the same write with nothing failing, just to count its device calls;
            // FailCall counts calls from 0, starting with the open, so indices 0 to calls − 1
            // reach each one.
            MemoryUnit probe;
            start.arrange(probe.Flash());
            Strings probeLog;
            RecordingWindow probeWindow(probeLog);
            probeWindow.controls = Typed();
            probeWindow.answers = start.answers;
            probeWindow.Write(probe);
            calls = probe.Calls().size();
        }
        ASSERT_GT(calls, 0u);
        for (std::size_t failing = 0; failing < calls; ++failing) {
            SCOPED_TRACE(std::string(start.name) + ", call " + std::to_string(failing) + " fails");
            MemoryUnit device;
            start.arrange(device.Flash());
            const Flash before = device.Flash();
            device.FailCall(failing, FAULT);
            Strings runLog;
            RecordingWindow run(runLog);
            run.controls = Typed();
            run.answers = start.answers;
            run.Write(device);
            std::size_t opened = 0, closed = 0;
            for (const auto& call : device.Calls()) {
                // Only an open that handed out a handle counts, and only a close of that handle,
                // so a failed open needs no close.
                opened += call.kind == CallKind::Open && call.handle != 0 ? 1 : 0;
                closed += call.kind == CallKind::Close && call.handle == MemoryUnit::OPEN_HANDLE ? 1 : 0;
            }
            EXPECT_EQ(closed, opened) << "a session was not closed exactly once";

            bool erased = false;
            for (const auto& call : device.Calls()) {
                // Only an erase that returned 0 counts as having cleared the block.
                erased = erased || (call.kind == CallKind::Erase && call.status == 0);
            }
            const Flash& after = device.Flash();
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4096, before.begin())) << "block 0 changed";
            std::size_t added = 0;
            for (std::size_t k = 0; k < testing::SLOTS_PER_BLOCK; ++k) {
                const SettingsRecord was = testing::SlotAt(before, k);
                const SettingsRecord is = testing::SlotAt(after, k);
                // After a successful erase every slot is blank, except that slot 0 may hold the
                // new record; without one, a slot may change only from blank to the new record,
                // and at most one slot does.
                if (erased) {
                    EXPECT_TRUE(testing::SlotBlank(after, k) || (k == 0 && is == fresh)) << "slot " << k;
                } else if (is != was) {
                    EXPECT_TRUE(testing::SlotBlank(before, k) && is == fresh) << "slot " << k << " damaged";
                    ++added;
                }
            }
            EXPECT_LE(added, 1u);

            // Success is told exactly when the new record is the latest one.
            SettingsRecord latest{};
            // A separate unit holding a copy of the resulting flash reads the latest record, so
            // the check is not hit by the failing call and does not add to the run's call log.
            MemoryUnit check;
            check.Flash() = after;
            DeviceSession s = 0;
            check.TAVO_OpenA(s, nullptr, TAVO_OPEN_OPTION);
            const bool stored = ReadLastSlot(check, s, SETTINGS_BLOCK, latest) == 0 && latest == fresh;
            // Success is told only when the done box is the last one shown.
            const bool toldDone = !run.messages.empty() && run.messages.back().text == MSG_WRITE_DONE;
            EXPECT_EQ(stored, toldDone);
        }
    }
}

}  // namespace
}  // namespace zirkconf
