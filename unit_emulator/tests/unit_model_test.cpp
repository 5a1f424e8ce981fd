#include <gtest/gtest.h>

#include "unit_model.hpp"

namespace zirksim {
namespace {

struct Unit {
  UnitModel model;
  UnitModel::Session session;
  explicit Unit(UnitOptions options = {}) : model(std::move(options)), session(model.NewSession()) {}

  Frame Send(std::uint16_t command, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::string_view data = {}) {
    const Reply reply = model.Handle(session, Frame{command, static_cast<std::uint16_t>(data.size()), p1, p2}, data);
    EXPECT_GE(reply.bytes.size(), kFrameSize);
    return *DecodeFrame(reinterpret_cast<const std::uint8_t*>(reply.bytes.data()));
  }
  std::uint32_t Write(std::uint32_t address, std::uint8_t mask, std::uint8_t data) {
    return Send(kCmdMemWrite, address, (std::uint32_t{mask} << 16) | data).command;
  }
  std::pair<std::uint32_t, std::uint32_t> Read(std::uint32_t address) {
    const Frame f = Send(kCmdMemRead, address);
    return {f.param1, f.param2};
  }
  void Control(const std::string& line) {
    bool ok = false;
    model.Control(line, &ok);
    EXPECT_TRUE(ok) << line;
  }
};

TEST(UnitModel, InvertedOutputsAreWiredToTheInputsWithLatches) {
  Unit u;
  EXPECT_EQ(u.Read(kAddrP4).first, 0xFFu) << "all outputs OFF at start";
  EXPECT_EQ(u.Read(kAddrP1), std::make_pair(0u, 0u));
  u.Write(kAddrP4, 0xFF, 0xFA);  // outputs 0 and 2 ON
  EXPECT_EQ(u.Read(kAddrP1), std::make_pair(0x05u, 0x05u));
  EXPECT_EQ(u.Read(kAddrP1), std::make_pair(0x05u, 0x00u)) << "a read clears the latch";
  u.Write(kAddrP4, 0xFF, 0xFF);  // all OFF again: no new latch bits
  u.Write(kAddrP4, 0x01, 0x00);  // output 0 ON again
  EXPECT_EQ(u.Read(kAddrP1), std::make_pair(0x01u, 0x01u));
  u.Write(kAddrPA, 0x80, 0x00);
  EXPECT_EQ(u.Read(kAddrP2), std::make_pair(0x80u, 0x80u));
  EXPECT_EQ(u.Read(kAddrP1).second, 0u) << "each port has its own latch";
}

TEST(UnitModel, LatchKeepsPulsesShorterThanTheReadInterval) {
  Unit u;
  u.Control("set P1 0x10");
  u.Control("set P1 0x00");
  EXPECT_EQ(u.Read(kAddrP1), std::make_pair(0x00u, 0x10u));
}

TEST(UnitModel, MaskedWritesChangeOnlyMaskBits) {
  Unit u;
  struct Step {
    std::uint32_t address;
    std::uint8_t mask, data, expected;
  } steps[] = {
      {kAddrPout, 0xFF, 0x05, 0x05}, {kAddrPout, 0x02, 0xFF, 0x07}, {kAddrPout, 0x00, 0x00, 0x07},
      {kAddrP4, 0x0F, 0x00, 0xF0},   {0x123456, 0xF0, 0xAB, 0xA0},  {0x123456, 0x0F, 0xCD, 0xAD},
      {kAddrDa0, 0xFF, 0x80, 0x80},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(u.Write(s.address, s.mask, s.data), kCmdMemWrite);
    EXPECT_EQ(u.Read(s.address).first, s.expected) << std::hex << s.address;
  }
  u.Write(kAddrP1, 0xFF, 0xFF);
  EXPECT_EQ(u.Read(kAddrP1).first, 0x0Fu) << "input registers follow the wiring, not writes";
}

TEST(UnitModel, AnalogChannelsFollowTheWiringOrTheControlChannel) {
  Unit u;
  u.Write(kAddrDa0, 0xFF, 0x80);
  u.Write(kAddrDa1, 0xFF, 0xFF);
  u.Control("ad 2 1023");
  EXPECT_EQ(u.Send(kCmdAdRead, 0).param1, 512u << 6);
  EXPECT_EQ(u.Send(kCmdAdRead, 1).param1, 1020u << 6);
  EXPECT_EQ(u.Send(kCmdAdRead, 2).param1, 0xFFC0u);
  EXPECT_EQ(u.Send(kCmdAdRead, 4).command, kRefusal);
  u.Control("wiring off");
  u.Control("ad 0 7");
  EXPECT_EQ(u.Send(kCmdAdRead, 0).param1, 7u << 6);
  EXPECT_EQ(u.Read(kAddrP1).first, 0u);
}

TEST(UnitModel, CountersAreSignedAndPerPair) {
  Unit u;
  EXPECT_EQ(u.Send(kCmdCounterWrite, 0x30, 0xFFFFFFFF).command, kCmdCounterWrite);
  u.Control("pulse PC23 100");
  u.Control("pulse PC01 2");
  EXPECT_EQ(u.Send(kCmdCounterRead, 0x30).param1, 1u);
  EXPECT_EQ(u.Send(kCmdCounterRead, 0x06).param1, 100u);
  EXPECT_EQ(u.Send(kCmdCounterRead, 0x36).command, kRefusal);
  EXPECT_EQ(u.Send(kCmdCounterConfig, 1, 0x30).command, kCmdCounterConfig);
  EXPECT_EQ(u.Send(kCmdCounterEnable, 0x36).command, kCmdCounterEnable);
}

TEST(UnitModel, PasswordGuardsEveryCommand) {
  UnitOptions options;
  options.password = "pw";
  Unit u(options);
  EXPECT_EQ(u.Send(kCmdVersion).command, kRefusal);
  EXPECT_EQ(u.Send(kCmdAuth, 0, 0, "eHg=").command, kRefusal) << "xx";
  EXPECT_EQ(u.Send(kCmdVersion).command, kRefusal);
  EXPECT_EQ(u.Send(kCmdAuth, 0, 0, "cHc").command, kRefusal) << "not base64";
  EXPECT_EQ(u.Send(kCmdAuth, 0, 0, "cHc=").command, kCmdAuth);
  EXPECT_EQ(u.Send(kCmdVersion).command, kCmdVersion);

  Unit open;  // without a password anything goes, an authentication included
  EXPECT_EQ(open.Send(kCmdVersion).command, kCmdVersion);
  EXPECT_EQ(open.Send(kCmdAuth, 0, 0, "").command, kCmdAuth);
}

TEST(UnitModel, DecodesBase64) {
  struct Case {
    const char* text;
    const char* plain;
    bool valid;
  } cases[] = {{"", "", true}, {"YQ==", "a", true}, {"YWI=", "ab", true}, {"YWJj", "abc", true},
               {"YWJ", "", false}, {"Y*==", "", false}};
  for (const Case& c : cases) {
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
  const Reply reply = u.model.Handle(u.session, Frame{kCmdIdRead, 0, 0, 0}, {});
  EXPECT_EQ(reply.bytes.size(), kFrameSize + 65535);
  EXPECT_EQ(DecodeFrame(reinterpret_cast<const std::uint8_t*>(reply.bytes.data()))->dataLength, 65535);
  u.Control("id A\\x01B");
  EXPECT_EQ(u.model.Id(), std::string("A\x01" "B"));
  EXPECT_EQ(u.Send(0x7777).command, kRefusal);
  bool ok = true;
  u.model.Control("set P9 1", &ok);
  EXPECT_FALSE(ok);
}

TEST(UnitModel, FaultsHitOnlyTheirCommand) {
  Unit u;
  u.Control("fault wrong-code 16");
  EXPECT_EQ(u.Send(kCmdMemRead, kAddrP1).command, kCmdMemRead + 1);
  EXPECT_EQ(u.Send(kCmdVersion).command, kCmdVersion);
  u.Control("fault silent");
  EXPECT_EQ(u.model.Handle(u.session, Frame{kCmdVersion, 0, 0, 0}, {}).action, Reply::Action::Nothing);
  u.Control("fault none");
  EXPECT_EQ(u.Send(kCmdVersion).command, kCmdVersion);
}

}  // namespace
}  // namespace zirksim
