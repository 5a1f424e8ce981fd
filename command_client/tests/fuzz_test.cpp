// Bounded random drivers for the line handling and the frame judging: no crash, no sanitizer report, and the
// invariants that must hold whatever the input or the unit does.
#include <gtest/gtest.h>

#include <random>

#include "fake_unit.hpp"
#include "interpreter.hpp"

namespace morvik {
namespace {

std::string RandomLine(std::mt19937& rng) {
  static const char* const kPieces[] = {"P1", "p2", "P4", "PA", "POUT", "AD", "ad3", "DA0", "da1", "PC01", "pc23",
                                        "q", "Q", "quit", "h", "help", "ID", "0x", "0xFF", "-1", "077", "08",
                                        "4294967296", "-2147483649", "abc", " ", "  ", "\t", "\n", "\r", "\x80",
                                        "\xff", "%s", "%n", "\\"};
  std::string line;
  const int pieces = static_cast<int>(rng() % 12);
  for (int i = 0; i < pieces; ++i) {
    if (rng() % 8 == 0) {
      line += static_cast<char>(1 + rng() % 255);
    } else {
      line += kPieces[rng() % std::size(kPieces)];
    }
    if (rng() % 3 == 0) line += ' ';
  }
  if (rng() % 50 == 0) line += std::string(200 + rng() % 400, 'x');
  if (rng() % 4 != 0) line += '\n';
  return line;
}

TEST(Fuzz, InterpreterSurvivesRandomLinesAndAMisbehavingUnit) {
  std::mt19937 rng(20261211);
  for (int session = 0; session < 3000; ++session) {
    std::string script;
    const int lines = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) script += RandomLine(rng);
    testing::FakeUnit unit;
    if (rng() % 4 == 0) {
      const std::uint16_t codes[] = {CMD_MEM_READ, CMD_MEM_WRITE, CMD_AD_READ, CMD_COUNTER_READ, CMD_ID_READ};
      const std::uint16_t code = codes[rng() % std::size(codes)];
      if (rng() % 2 == 0) {
        unit.silent[code] = true;
      } else {
        unit.answerCode[code] = static_cast<std::uint16_t>(rng());
      }
    }
    unit.id = std::string(rng() % 80, static_cast<char>(rng()));
    testing::ScriptConsole console(script);
    const int status = RunInterpreter(unit, console);
    EXPECT_TRUE(status == STATUS_OK || status == ERR_AUTH || status == ERR_OTHER || status == ERR_TIMEOUT)
        << status;
    for (const std::string& frame : unit.log) {
      unsigned command = 0, p1 = 0;
      std::sscanf(frame.c_str(), "%x %x", &command, &p1);
      EXPECT_FALSE(command == CMD_MEM_WRITE && IsProtectedAddress(p1)) << frame;
    }
  }
}

TEST(Fuzz, JudgingRandomResponsesDeliversOnlyOnSuccess) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    FrameBytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const auto request = static_cast<std::uint16_t>(rng() % 3 == 0 ? DecodeFrame(bytes).command : rng() % 32);
    const CommandFrame response = DecodeFrame(bytes);
    const ClientStatus status = JudgeResponse(request, response);
    if (response.command == request) {
      EXPECT_EQ(status, STATUS_OK);
    } else {
      EXPECT_EQ(status, response.command == RESP_AUTH_ERROR ? ERR_AUTH : ERR_OTHER);
    }
    EXPECT_EQ(EncodeFrame(response), [&] {
      FrameBytes normal = bytes;  // magic and reserved are rewritten, the fields survive
      const FrameBytes fixed = EncodeFrame({});
      std::copy(fixed.begin(), fixed.begin() + 12, normal.begin());
      return normal;
    }());
  }
}

}  // namespace
}  // namespace morvik
