/*
 * Tests the unit model directly, with no server or socket, through a helper that owns a model and
 * one session and turns each call into a request frame and the first frame of its reply. Each test
 * builds its own unit, so no state is shared between tests. Memory writes and reads, control lines
 * and raw Handle calls are mixed to check the wiring of outputs to inputs, latches, masked writes,
 * the paged memory budget, analog and counter commands, the password, the base64 decoder, the ID
 * and injected faults.
 */
#include <gtest/gtest.h>

#include "unit_model.hpp"

namespace zirksim {
namespace {

// The model is declared before the session, so it is constructed first and NewSession can be
// called in the initializer list.
struct Unit {
    UnitModel model;
    UnitModel::Session session;
    explicit Unit(UnitOptions options = {}) : model(std::move(options)), session(model.NewSession()) {}

    // The frame's data length is taken from the size of data. Only the first frame of the reply is
    // decoded, so any data after it is ignored here; a reply shorter than a frame fails the
    // expectation.
    Frame Send(std::uint16_t command, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::string_view data = {}) {
        const Reply reply =
            model.Handle(session, Frame{command, static_cast<std::uint16_t>(data.size()), p1, p2}, data);
        EXPECT_GE(reply.bytes.size(), FRAME_SIZE);
        return *DecodeFrame(reinterpret_cast<const std::uint8_t*>(reply.bytes.data()));
    }
    // The mask goes into bits 16 to 23 of the second parameter and the data into its low byte; for
    // example, mask 0x02 and data 0xFF give 0x000002FF. The reply's command is returned so that a
    // refusal can be told apart from a write.
    std::uint32_t Write(std::uint32_t address, std::uint8_t mask, std::uint8_t data) {
        return Send(CMD_MEM_WRITE, address, (std::uint32_t{mask} << 16) | data).command;
    }
    // Returns both parameters of the answer; in the tests below the first is the current value and
    // the second holds the latched bits.
    std::pair<std::uint32_t, std::uint32_t> Read(std::uint32_t address) {
        const Frame f = Send(CMD_MEM_READ, address);
        return {f.param1, f.param2};
    }
    // ok starts false, so a control line that never sets it counts as refused.
    void Control(const std::string& line) {
        bool ok = false;
        model.Control(line, &ok);
        EXPECT_TRUE(ok) << line;
    }
};

// Outputs are active low: 0xFA clears bits 0 and 2 of P4, which reads back on P1 as 0x05, both in
// the level and in the latch.
TEST(UnitModel, InvertedOutputsAreWiredToTheInputsWithLatches) {
    Unit u;
    EXPECT_EQ(u.Read(ADDR_P4).first, 0xFFu) << "all outputs OFF at start";
    EXPECT_EQ(u.Read(ADDR_P1), std::make_pair(0u, 0u));
    u.Write(ADDR_P4, 0xFF, 0xFA);  // outputs 0 and 2 ON
    EXPECT_EQ(u.Read(ADDR_P1), std::make_pair(0x05u, 0x05u));
    EXPECT_EQ(u.Read(ADDR_P1), std::make_pair(0x05u, 0x00u)) << "a read clears the latch";
    u.Write(ADDR_P4, 0xFF, 0xFF);  // all OFF again: no new latch bits
    u.Write(ADDR_P4, 0x01, 0x00);  // output 0 ON again
    EXPECT_EQ(u.Read(ADDR_P1), std::make_pair(0x01u, 0x01u));
    u.Write(ADDR_PA, 0x80, 0x00);
    EXPECT_EQ(u.Read(ADDR_P2), std::make_pair(0x80u, 0x80u));
    EXPECT_EQ(u.Read(ADDR_P1).second, 0u) << "each port has its own latch";
}

// The input goes high and low again between two reads; the level reads 0 while the latch still
// holds 0x10.
TEST(UnitModel, LatchKeepsPulsesShorterThanTheReadInterval) {
    Unit u;
    u.Control("set P1 0x10");
    u.Control("set P1 0x00");
    EXPECT_EQ(u.Read(ADDR_P1), std::make_pair(0x00u, 0x10u));
}

// Each step checks the value after its own write. On POUT, 0x05 followed by mask 0x02 with data
// 0xFF gives 0x07, and mask 0 changes nothing. P4 starts at 0xFF, so clearing its low nibble gives
// 0xF0.
TEST(UnitModel, MaskedWritesChangeOnlyMaskBits) {
    Unit u;
    struct Step {
        std::uint32_t address;
        std::uint8_t mask, data, expected;
    } steps[] = {
        {ADDR_POUT, 0xFF, 0x05, 0x05}, {ADDR_POUT, 0x02, 0xFF, 0x07}, {ADDR_POUT, 0x00, 0x00, 0x07},
        {ADDR_P4, 0x0F, 0x00, 0xF0},   {0x123456, 0xF0, 0xAB, 0xA0},  {0x123456, 0x0F, 0xCD, 0xAD},
        {ADDR_DA0, 0xFF, 0x80, 0x80},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(u.Write(s.address, s.mask, s.data), CMD_MEM_WRITE);
        EXPECT_EQ(u.Read(s.address).first, s.expected) << std::hex << s.address;
    }
    // The earlier step left P4 at 0xF0, so outputs 0 to 3 are ON and P1 reads 0x0F whatever is
    // written to it.
    u.Write(ADDR_P1, 0xFF, 0xFF);
    EXPECT_EQ(u.Read(ADDR_P1).first, 0x0Fu) << "input registers follow the wiring, not writes";
}

// Plain memory within a budget of four pages: what was written last is kept, older pages read 0 again, and
// every write is answered alike, kept or not.
TEST(UnitModel, PlainMemoryKeepsThePagesWrittenLastWithinItsBudget) {
    constexpr std::uint32_t PAGE = PagedMemory::PAGE_SIZE;
    UnitOptions options;
    // Four and a half pages of budget give room for four whole pages.
    options.memoryLimit = 4 * PAGE + PAGE / 2;  // a part of a page buys nothing
    Unit u(options);
    // Cuts the answer to show down to its memory line; whether show was accepted is not checked.
    const auto kept = [&u] {
        bool ok = false;
        const std::string show = u.model.Control("show", &ok);
        return show.substr(show.find("memory kept"));
    };
    // Page p is written at offset p with 0xA0 + p, so each of the four pages holds a nonzero byte.
    for (std::uint32_t page = 0; page < 4; ++page) {
        EXPECT_EQ(u.Write(page * PAGE + page, 0xFF, static_cast<std::uint8_t>(0xA0 + page)), CMD_MEM_WRITE);
    }
    EXPECT_EQ(kept(), "memory kept 1024 bytes\n");
    EXPECT_EQ(u.Write(0x00ABCDEF, 0xFF, 0x00), CMD_MEM_WRITE) << "a zero takes no page";
    EXPECT_EQ(u.Write(1 * PAGE + 7, 0xFF, 0x00), CMD_MEM_WRITE);  // page 1 is written, so it is recent again
    EXPECT_EQ(u.Write(0x7FFFFF00, 0x0F, 0x55), CMD_MEM_WRITE) << "the fifth page takes the place of page 0";
    EXPECT_EQ(u.Write(0xFFFFFFFE, 0xFF, 0x66), CMD_MEM_WRITE) << "the sixth that of page 2";
    EXPECT_EQ(kept(), "memory kept 1024 bytes\n");

    // Pages 0 and 2 were the ones evicted and read 0. Page 1 still reads 0xA1, because writing a
    // zero at offset 7 did not erase it. The nibble write to 0x7FFFFF00 left 0x05.
    const struct {
        std::uint32_t address;
        std::uint32_t value;
    } reads[] = {
        {0, 0x00},          {1 * PAGE + 1, 0xA1}, {2 * PAGE + 2, 0x00}, {3 * PAGE + 3, 0xA3},
        {0x7FFFFF00, 0x05}, {0xFFFFFFFE, 0x66},   {0x00ABCDEF, 0x00},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(u.Read(r.address).first, r.value) << std::hex << r.address;
    }
    // A masked write on a forgotten page starts from 0, as on memory never written.
    EXPECT_EQ(u.Write(2 * PAGE + 2, 0xF0, 0xFF), CMD_MEM_WRITE);
    EXPECT_EQ(u.Read(2 * PAGE + 2).first, 0xF0u);

    // With no budget at all, writes to plain memory are still answered but nothing is kept.
    UnitOptions none;
    none.memoryLimit = 0;
    Unit bare(none);
    EXPECT_EQ(bare.Write(0x123456, 0xFF, 0x12), CMD_MEM_WRITE);
    EXPECT_EQ(bare.Read(0x123456).first, 0u);
    EXPECT_EQ(bare.Write(ADDR_POUT, 0xFF, 0x05), CMD_MEM_WRITE);
    EXPECT_EQ(bare.Read(ADDR_POUT).first, 0x05u) << "registers are no plain memory";
}

// A channel set by a DA register reads that byte times four, moved into the top ten of sixteen
// bits: 0x80 gives 512 << 6 and 0xFF gives 1020 << 6. Channel 2, set to 1023 by a control line,
// reads 0xFFC0.
TEST(UnitModel, AnalogChannelsFollowTheWiringOrTheControlChannel) {
    Unit u;
    u.Write(ADDR_DA0, 0xFF, 0x80);
    u.Write(ADDR_DA1, 0xFF, 0xFF);
    u.Control("ad 2 1023");
    EXPECT_EQ(u.Send(CMD_AD_READ, 0).param1, 512u << 6);
    EXPECT_EQ(u.Send(CMD_AD_READ, 1).param1, 1020u << 6);
    EXPECT_EQ(u.Send(CMD_AD_READ, 2).param1, 0xFFC0u);
    EXPECT_EQ(u.Send(CMD_AD_READ, 4).command, REFUSAL);
    u.Control("wiring off");
    u.Control("ad 0 7");
    EXPECT_EQ(u.Send(CMD_AD_READ, 0).param1, 7u << 6);
    EXPECT_EQ(u.Read(ADDR_P1).first, 0u);
}

// Written as 0xFFFFFFFF, the counter counts from -1, so two pulses bring it to 1. A selector
// refused by a read can still be accepted by enable.
TEST(UnitModel, CountersAreSignedAndPerPair) {
    Unit u;
    EXPECT_EQ(u.Send(CMD_COUNTER_WRITE, 0x30, 0xFFFFFFFF).command, CMD_COUNTER_WRITE);
    u.Control("pulse PC23 100");
    u.Control("pulse PC01 2");
    EXPECT_EQ(u.Send(CMD_COUNTER_READ, 0x30).param1, 1u);
    EXPECT_EQ(u.Send(CMD_COUNTER_READ, 0x06).param1, 100u);
    EXPECT_EQ(u.Send(CMD_COUNTER_READ, 0x36).command, REFUSAL);
    EXPECT_EQ(u.Send(CMD_COUNTER_CONFIG, 1, 0x30).command, CMD_COUNTER_CONFIG);
    EXPECT_EQ(u.Send(CMD_COUNTER_ENABLE, 0x36).command, CMD_COUNTER_ENABLE);
}

// A wrong password and text that is not base64 are both refused, and commands stay refused until a
// correct authentication succeeds.
TEST(UnitModel, PasswordGuardsEveryCommand) {
    UnitOptions options;
    options.password = "pw";
    Unit u(options);
    EXPECT_EQ(u.Send(CMD_VERSION).command, REFUSAL);
    EXPECT_EQ(u.Send(CMD_AUTH, 0, 0, "eHg=").command, REFUSAL) << "xx";
    EXPECT_EQ(u.Send(CMD_VERSION).command, REFUSAL);
    EXPECT_EQ(u.Send(CMD_AUTH, 0, 0, "cHc").command, REFUSAL) << "not base64";
    EXPECT_EQ(u.Send(CMD_AUTH, 0, 0, "cHc=").command, CMD_AUTH);
    EXPECT_EQ(u.Send(CMD_VERSION).command, CMD_VERSION);

    Unit open;  // without a password anything goes, an authentication included
    EXPECT_EQ(open.Send(CMD_VERSION).command, CMD_VERSION);
    EXPECT_EQ(open.Send(CMD_AUTH, 0, 0, "").command, CMD_AUTH);
}

TEST(UnitModel, DecodesBase64) {
    struct Case {
        const char* text;
        const char* plain;
        bool valid;
    } cases[] = {{"", "", true},        {"YQ==", "a", true}, {"YWI=", "ab", true},
                 {"YWJj", "abc", true}, {"YWJ", "", false},  {"Y*==", "", false}};
    for (const Case& c : cases) {
        // valid starts opposite to the expected result, so the check fails unless DecodeBase64
        // sets it. The plain text is compared only for valid input.
        bool valid = !c.valid;
        const std::string plain = DecodeBase64(c.text, &valid);
        EXPECT_EQ(valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(plain, c.plain) << c.text;
        }
    }
}

TEST(UnitModel, IdOfAnyLengthAndUnknownCommandsRefused) {
    Unit u;
    u.Control("idfill 65535");
    // Handle is called directly so that the whole reply can be measured: one frame plus 65535
    // bytes of ID, with 65535 in the length field.
    const Reply reply = u.model.Handle(u.session, Frame{CMD_ID_READ, 0, 0, 0}, {});
    EXPECT_EQ(reply.bytes.size(), FRAME_SIZE + 65535);
    EXPECT_EQ(DecodeFrame(reinterpret_cast<const std::uint8_t*>(reply.bytes.data()))->dataLength, 65535);
    u.Control("id A\\x01B");
    EXPECT_EQ(u.model.Id(), std::string("A\x01"
                                        "B"));
    EXPECT_EQ(u.Send(0x7777).command, REFUSAL);
    bool ok = true;
    u.model.Control("set P9 1", &ok);
    EXPECT_FALSE(ok);
}

// The ID line: \xNN takes exactly two hexadecimal digits, and the text starts after the separators that end
// the verb; anything else refuses the line and leaves the ID as it was.
TEST(UnitModel, IdLineEscapesAndText) {
    struct Case {
        std::string_view line;
        bool ok;
        std::string_view id;  // when ok
    } cases[] = {
        {"id A\\x01B", true,
         std::string_view("A\x01"
                          "B",
                          3)},
        {"id \\xfF\\X41", true,
         "\xFF"
         "A"},
        {"id plain text  ", true, "plain text  "},
        {"id A\\B", true, "A\\B"},
        {"ID\tX Y\r\n", true, "X Y"},
        {"id\rX Y", true, "X Y"},
        {"  id\t\t  X", true, "X"},
        {"id", true, ""},
        {"id A\\x-1B", false, {}},
        {"id A\\x+1B", false, {}},
        {"id A\\x 1B", false, {}},
        {"id A\\x1", false, {}},
        {"id A\\x", false, {}},
        {"id A\\xG0", false, {}},
        {"id A\\x0x", false, {}},
    };
    // ok starts opposite to the expected result. A refused line must leave the default ID and
    // mention the two-digit rule in its answer.
    for (const Case& c : cases) {
        Unit u;
        bool ok = !c.ok;
        const std::string answer = u.model.Control(c.line, &ok);
        EXPECT_EQ(ok, c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(u.model.Id(), c.id) << c.line;
        } else {
            EXPECT_EQ(u.model.Id(), UnitOptions{}.id) << c.line;
            EXPECT_NE(answer.find("two hexadecimal digits"), std::string::npos) << answer;
        }
    }
}

TEST(UnitModel, FaultsHitOnlyTheirCommand) {
    Unit u;
    u.Control("fault wrong-code 16");
    // The fault changes only the reply to a memory read, whose command comes back one higher; the
    // version command is answered normally.
    EXPECT_EQ(u.Send(CMD_MEM_READ, ADDR_P1).command, CMD_MEM_READ + 1);
    EXPECT_EQ(u.Send(CMD_VERSION).command, CMD_VERSION);
    u.Control("fault silent");
    // A silent fault produces no frame, so Handle is called directly instead of Send, which
    // expects one.
    EXPECT_EQ(u.model.Handle(u.session, Frame{CMD_VERSION, 0, 0, 0}, {}).action, Reply::Action::Nothing);
    u.Control("fault none");
    EXPECT_EQ(u.Send(CMD_VERSION).command, CMD_VERSION);
}

}  // namespace
}  // namespace zirksim
