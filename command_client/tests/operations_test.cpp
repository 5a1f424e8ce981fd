/*
 * Each test builds a fresh FakeUnit, sets the fields it answers from (memory, companion, adParam1,
 * id, answerCode), calls one operation and checks both the returned status and the log of frames
 * sent, each written as command and two parameters in hex. A refusal must leave the log empty, and
 * a failure must leave the caller's output places as they were.
 */
#include <gtest/gtest.h>

#include "fake_unit.hpp"
#include "operations.hpp"

namespace morvik {
namespace {

using testing::FakeUnit;
using Log = std::vector<std::string>;

// Encoded length is 4 per started group of 3 bytes: "a" gives 4 characters ending "==", "ab" 4
// ending "=", 192 bytes exactly 256 with no padding, ending in the form of "ppp". An empty
// password still sends one data block, of size 0.
TEST(Authenticate, SendsTheBase64FormAfterTheFrame) {
    struct Case {
        std::string password;
        std::size_t encoded;
        std::string tail;
    } cases[] = {{"a", 4, "=="}, {"ab", 4, "="}, {"", 0, ""}, {std::string(192, 'p'), 256, "cHBw"}};
    for (const Case& c : cases) {
        FakeUnit unit;
        EXPECT_EQ(Authenticate(unit, c.password.c_str()), STATUS_OK);
        ASSERT_EQ(unit.log, Log{"12 00000000 00000000"});
        ASSERT_EQ(unit.data.size(), 1u);
        EXPECT_EQ(unit.data[0].size(), c.encoded);
        EXPECT_TRUE(unit.data[0].ends_with(c.tail)) << unit.data[0];
    }
}

// 193 is one byte past the 192 accepted above; the check happens before any frame goes out.
TEST(Authenticate, RefusesATooLongPasswordWithoutSending) {
    FakeUnit unit;
    EXPECT_EQ(Authenticate(unit, std::string(193, 'p').c_str()), ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(unit.log.empty());
}

// Only RESP_AUTH_ERROR becomes ERR_AUTH; an answer with any other wrong code, here CMD_VERSION,
// becomes ERR_OTHER.
TEST(Authenticate, RefusalIsAnAuthenticationError) {
    FakeUnit unit;
    unit.answerCode[CMD_AUTH] = RESP_AUTH_ERROR;
    EXPECT_EQ(Authenticate(unit, "wrong"), ERR_AUTH);
    unit.answerCode[CMD_AUTH] = CMD_VERSION;
    EXPECT_EQ(Authenticate(unit, "wrong"), ERR_OTHER);
}

// The null call adds no frame: the log holds a single "01" frame although QueryVersion is called
// twice.
TEST(Startup, VersionAndCounterInitialisation) {
    FakeUnit unit;
    std::uint32_t version = 0;
    EXPECT_EQ(QueryVersion(unit, &version), STATUS_OK);
    EXPECT_EQ(version, 0x01020304u);
    EXPECT_EQ(QueryVersion(unit, nullptr), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(InitialiseCounters(unit), STATUS_OK);
    EXPECT_EQ(unit.log,
              (Log{"01 00000000 00000000", "0A 00000001 00000030", "0A 00000001 00000006", "0B 00000036 00000000"}));
}

// The first 0A frame fails, so neither the second 0A nor the 0B frame is sent.
TEST(Startup, CounterInitialisationStopsAtTheFirstFailure) {
    FakeUnit unit;
    unit.answerCode[CMD_COUNTER_CONFIG] = RESP_AUTH_ERROR;
    EXPECT_EQ(InitialiseCounters(unit), ERR_AUTH);
    EXPECT_EQ(unit.log, Log{"0A 00000001 00000030"});
}

// The low byte of the write's second parameter is the value inverted for P4 and PA (0x01 becomes
// FE, 0x0F becomes F0) but sent as is for POUT; the mask sits in the byte above it. Each write is
// followed by a read-back frame 10 at the port's address.
TEST(Operations, OutputPortsInvertForP4AndPaOnly) {
    struct Case {
        OutputPort port;
        std::uint8_t value, mask, before;
        std::string write;
        std::uint8_t shown;
    } cases[] = {
        {PORT_P4, 0x01, 0x01, 0xFF, "0F 00FFFFD3 000100FE", 0x01},
        {PORT_PA, 0x0F, 0xFF, 0xFF, "0F 00FFFFD9 00FF00F0", 0x0F},
        {PORT_POUT, 0x05, 0xFF, 0x00, "0F FFFFFFFF 00FF0005", 0x05},
        {PORT_P4, 0x01, 0x00, 0xFB, "0F 00FFFFD3 000000FE", 0x04},  // mask 0: nothing changes, state shown
    };
    for (const Case& c : cases) {
        FakeUnit unit;
        // Seeds the byte the read-back returns. With mask 0 nothing changes, so P4's 0xFB is shown
        // inverted as 0x04.
        unit.memory[c.port.address] = c.before;
        // 0xAA is a sentinel: it must be overwritten on success and kept on failure.
        std::uint8_t state = 0xAA;
        EXPECT_EQ(SetOutputPort(unit, c.port, c.value, c.mask, &state), STATUS_OK);
        char read[32];
        std::snprintf(read, sizeof read, "10 %08X 00000000", static_cast<unsigned>(c.port.address));
        EXPECT_EQ(unit.log, (Log{c.write, read})) << c.port.name;
        EXPECT_EQ(state, c.shown) << c.port.name;
    }
}

TEST(Operations, FailedWriteMakesNoReadBackAndDeliversNothing) {
    FakeUnit unit;
    unit.answerCode[CMD_MEM_WRITE] = RESP_AUTH_ERROR;
    std::uint8_t state = 0xAA;
    EXPECT_EQ(SetOutputPort(unit, PORT_P4, 1, 1, &state), ERR_AUTH);
    EXPECT_EQ(unit.log.size(), 1u);
    EXPECT_EQ(state, 0xAA);
}

// Both edges of the refused range are tested from each side: 0xFFE720 and 0xFFFE7F are refused,
// 0xFFE71F and 0xFFFE80 are sent.
TEST(Operations, ProtectedWritesNeverReachTheWire) {
    for (std::uint32_t address : {0xFFE720u, 0xFFF000u, 0xFFFE7Fu}) {
        FakeUnit unit;
        EXPECT_EQ(WriteMemoryByte(unit, address, 1, 0xFF), ERR_INVALID_ARGUMENT);
        EXPECT_TRUE(unit.log.empty());
    }
    for (std::uint32_t address : {0xFFE71Fu, 0xFFFE80u, 0xFFFFFFFFu}) {
        FakeUnit unit;
        EXPECT_EQ(WriteMemoryByte(unit, address, 1, 0xFF), STATUS_OK);
        EXPECT_EQ(unit.log.size(), 1u);
    }
}

TEST(Operations, InputPortsAnalogAndCounters) {
    FakeUnit unit;
    unit.memory[ADDR_P1] = 0x05;
    unit.companion[ADDR_P1] = 0xA5;
    std::uint8_t byte = 0, latch = 0;
    EXPECT_EQ(ReadInputPort(unit, InputPort::P1, &byte, &latch), STATUS_OK);
    EXPECT_EQ(byte, 0x05);
    EXPECT_EQ(latch, 0xA5);

    // The analog value is the raw parameter shifted right by 6 as a signed 32-bit number: 0xFFC0
    // gives 1023, 0x40 gives 1, 0xFFFFFFC0 gives -1.
    for (auto [raw, value] : {std::pair{0xFFC0u, 1023}, {0x0040u, 1}, {0x0000u, 0}, {0xFFFFFFC0u, -1}}) {
        unit.adParam1 = raw;
        int v = 99;
        EXPECT_EQ(ReadAnalogInput(unit, 2, &v), STATUS_OK);
        EXPECT_EQ(v, value) << std::hex << raw;
    }
    // Taken so that the refused calls below, channel 4 and a null destination, can be shown to
    // send nothing.
    const auto sent = unit.log.size();
    int v = 99;
    EXPECT_EQ(ReadAnalogInput(unit, 4, &v), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ReadAnalogInput(unit, 0, nullptr), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(unit.log.size(), sent);
    EXPECT_EQ(v, 99);

    // Channel 1 writes address 0xFFFF9D with mask FF; the value 0x80 is not inverted.
    EXPECT_EQ(WriteAnalogOutput(unit, 1, 0x80), STATUS_OK);
    EXPECT_EQ(unit.log.back(), "0F 00FFFF9D 00FF0080");

    // -1 travels as FFFFFFFF, and reading it back yields -1 again.
    EXPECT_EQ(WriteCounter(unit, COUNTER_PAIR_23, -1), STATUS_OK);
    EXPECT_EQ(unit.log.back(), "0E 00000006 FFFFFFFF");
    std::int32_t count = 0;
    EXPECT_EQ(ReadCounter(unit, COUNTER_PAIR_23, &count), STATUS_OK);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ReadCounter(unit, COUNTER_PAIR_23, nullptr), ERR_INVALID_ARGUMENT);
}

// Every read command is answered with an authentication error, so each operation fails at its
// first exchange.
TEST(Operations, FailuresLeaveTheCallersPlacesUntouched) {
    FakeUnit unit;
    for (auto code : {CMD_MEM_READ, CMD_AD_READ, CMD_COUNTER_READ, CMD_ID_READ})
        unit.answerCode[code] = RESP_AUTH_ERROR;
    std::uint8_t byte = 0x11, latch = 0x22;
    int value = 33;
    std::int32_t count = 44;
    std::uint8_t id[ID_MAX_LENGTH] = {'k'};
    std::size_t length = 55;
    EXPECT_EQ(ReadInputPort(unit, InputPort::P2, &byte, &latch), ERR_AUTH);
    EXPECT_EQ(ReadAnalogInput(unit, 0, &value), ERR_AUTH);
    EXPECT_EQ(ReadCounter(unit, COUNTER_PAIR_01, &count), ERR_AUTH);
    EXPECT_EQ(ReadUnitId(unit, id, &length), ERR_AUTH);
    EXPECT_EQ(byte, 0x11);
    EXPECT_EQ(latch, 0x22);
    EXPECT_EQ(value, 33);
    EXPECT_EQ(count, 44);
    EXPECT_EQ(id[0], 'k');
    EXPECT_EQ(length, 55u);
}

// Even a 65535-byte ID is read to its end, with only the first 32 bytes kept. Unread() of 0 shows
// that nothing of the answer is left on the connection.
TEST(Operations, UnitIdIsReadWholeAndCutAt32) {
    struct Case {
        std::string id;
        std::size_t kept;
    } cases[] = {
        {"", 0}, {"SHORT", 5}, {std::string(32, 'x'), 32}, {std::string(40, 'y'), 32}, {std::string(65535, 'z'), 32}};
    for (const Case& c : cases) {
        FakeUnit unit;
        unit.id = c.id;
        std::uint8_t id[ID_MAX_LENGTH] = {};
        std::size_t length = 99;
        EXPECT_EQ(ReadUnitId(unit, id, &length), STATUS_OK);
        EXPECT_EQ(length, c.kept);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(id), length), c.id.substr(0, c.kept));
        EXPECT_EQ(unit.Unread(), 0u) << "the connection stays at a frame boundary";
    }
}

// The unit announces 10 bytes but sends 3; the short read counts as ERR_TIMEOUT, and id and length
// keep their values.
TEST(Operations, ShortIdDataIsATransportFailure) {
    FakeUnit unit;
    unit.id = "ABC";
    unit.idAnnounced = 10;
    std::uint8_t id[ID_MAX_LENGTH] = {'k'};
    std::size_t length = 7;
    EXPECT_EQ(ReadUnitId(unit, id, &length), ERR_TIMEOUT);
    EXPECT_EQ(id[0], 'k');
    EXPECT_EQ(length, 7u);
}

}  // namespace
}  // namespace morvik
