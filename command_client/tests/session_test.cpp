// Morvik's whole session in this process, against zirksim as a process, with a short wait on the unit: the
// faults that make the program wait its full time (MorvikProcess takes that once).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app.hpp"
#include "fake_unit.hpp"
#include "loopback.hpp"

namespace morvik {
namespace {

constexpr auto SHORT_WAIT = std::chrono::milliseconds(250);

TEST(MorvikSession, AUnitThatFallsSilentEndsTheSessionWithATimeoutAfterTheWait) {
    const struct {
        const char* fault;
        const char* input;
    } cases[] = {
        {"silent:16", "P1\n"},  // in the middle of the session
        {"id-short", "ID\n"},   // the identifier announces more bytes than come
        {"silent:10", ""},      // before the prompt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        testing::Emulator sim({"--fault", c.fault});
        const char* argv[] = {"morvik", sim.Address().c_str(), nullptr};
        testing::ScriptConsole console(std::string(c.input) + "P2\nq\n");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunMorvik(2, argv, console, false, SHORT_WAIT), ERR_TIMEOUT);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(console.err, "タイムアウトが発生しました。");
        EXPECT_GE(took, SHORT_WAIT * 9 / 10);
        EXPECT_LT(took, SHORT_WAIT + std::chrono::seconds(3));
    }
}

}  // namespace
}  // namespace morvik
