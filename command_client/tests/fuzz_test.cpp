// Bounded random drivers for the line handling and the frame judging: no crash, no sanitizer report, and the
// invariants that must hold whatever the input or the unit does. Fixed seeds, so a failure repeats.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "fake_unit.hpp"
#include "input_pieces.hpp"
#include "interpreter.hpp"

namespace morvik {
namespace {

// Builds one script line from up to eleven pieces: known command words, numbers at the edges of
// their ranges, blanks, control and high bytes, format directives. One line in fifty gets 200 to
// 599 extra characters, which takes it past the 255-character limit.
std::string RandomLine(std::mt19937& rng) {
    static const char* const PIECES[] = {
        "P1",  "p2",   "P4", "PA",   "POUT", "AD", "ad3",  "DA0",  "da1", "PC01", "pc23",       "q",
        "Q",   "quit", "h",  "help", "ID",   "0x", "0xFF", "-1",   "077", "08",   "4294967296", "-2147483649",
        "abc", " ",    "  ", "\t",   "\n",   "\r", "\x80", "\xff", "%s",  "%n",   "\\"};
    std::string line;
    const int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 8 == 0) {
            // The value lies in 1 to 255, so a random piece never puts a NUL byte into the line.
            line += static_cast<char>(1 + rng() % 255);
        } else {
            line += PIECES[rng() % std::size(PIECES)];
        }
        if (rng() % 3 == 0) line += ' ';
    }
    if (rng() % 50 == 0) line += std::string(200 + rng() % 400, 'x');
    // A quarter of the lines have no line feed, so in the script they run on into the next line.
    if (rng() % 4 != 0) line += '\n';
    return line;
}

TEST(Fuzz, InterpreterSurvivesRandomLinesAndAMisbehavingUnit) {
    std::mt19937 rng(20261211);
    for (int session = 0; session < 3000; ++session) {
        std::string script;
        // Each session is 1 to 40 lines, fed through ScriptConsole to one fresh FakeUnit.
        const int lines = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < lines; ++i) script += RandomLine(rng);
        testing::FakeUnit unit;
        // In one session in four, one of these commands either gets no answer or answers with a
        // random code. That code may by chance be the right one or the refusal.
        if (rng() % 4 == 0) {
            const std::uint16_t codes[] = {CMD_MEM_READ, CMD_MEM_WRITE, CMD_AD_READ, CMD_COUNTER_READ, CMD_ID_READ};
            const std::uint16_t code = codes[rng() % std::size(codes)];
            if (rng() % 2 == 0) {
                unit.silent[code] = true;
            } else {
                unit.answerCode[code] = static_cast<std::uint16_t>(rng());
            }
        }
        // An identity of 0 to 79 copies of one random byte, which may be NUL or a control byte.
        unit.id = std::string(rng() % 80, static_cast<char>(rng()));
        testing::ScriptConsole console(script);
        const int status = RunInterpreter(unit, console);
        // FakeUnit never reports a socket error: its SendBlock always succeeds and its
        // ReceiveBlock fails only with a timeout.
        EXPECT_TRUE(status == STATUS_OK || status == ERR_AUTH || status == ERR_OTHER || status == ERR_TIMEOUT)
            << status;
        for (const std::string& frame : unit.log) {
            unsigned command = 0, p1 = 0;
            // Each log entry is "CMD P1 P2" in hexadecimal, so the first two numbers are the
            // command and the address.
            std::sscanf(frame.c_str(), "%x %x", &command, &p1);
            EXPECT_FALSE(command == CMD_MEM_WRITE && IsProtectedAddress(p1)) << frame;
        }
    }
}

// Mostly lines that reach the unit, so that sessions go deep; now and then anything at all.
std::string CommandLine(std::mt19937& rng) {
    static const char* const COMMANDS[] = {"P1",      "p2",       "POUT 5",  "P4 0x01 0x01", "PA 0xF0",
                                           "AD0",     "ad3",      "DA0 300", "da1 0x80",     "PC01",
                                           "PC01 -1", "pc23 100", "ID",      "id",           ""};
    // One line in five is random. The rest are commands that reach the unit, including "" as an
    // empty line.
    if (rng() % 5 == 0) return RandomLine(rng);
    return std::string(COMMANDS[rng() % std::size(COMMANDS)]) + "\n";
}

// A unit whose answers are random byte streams: right or wrong codes, other magic, any dataLength with more,
// fewer or exactly as many bytes after it, frames cut short, noise, silence, a closed connection. It checks
// every request the client sends.
class RandomUnit final : public FrameLink {
public:
    // About one answer in `faultRate` misbehaves, so that sessions also get deep before they end.
    RandomUnit(std::uint32_t seed, unsigned faultRate) : rng_(seed), faultRate_(faultRate) {}

    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        static const std::set<std::uint16_t> INTERPRETER_CODES = {CMD_AD_READ,   CMD_COUNTER_READ, CMD_COUNTER_WRITE,
                                                                  CMD_MEM_WRITE, CMD_MEM_READ,     CMD_ID_READ};
        // Every request must arrive as one whole frame per call.
        EXPECT_EQ(length, FRAME_SIZE) << "the interpreter sends frames only";
        if (length != FRAME_SIZE) return ERR_SOCKET;
        FrameBytes raw;
        std::copy(bytes, bytes + FRAME_SIZE, raw.begin());
        // A default frame encodes the magic followed by zero reserved bytes in its first 12 bytes,
        // the part a request must match.
        const FrameBytes magicAndReserved = EncodeFrame({});
        EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 12, magicAndReserved.begin()))
            << "magic, zero reserved bytes";
        const CommandFrame request = DecodeFrame(raw);
        EXPECT_EQ(INTERPRETER_CODES.count(request.command), 1u) << request.command;
        EXPECT_EQ(request.dataLength, 0u);
        EXPECT_FALSE(request.command == CMD_MEM_WRITE && IsProtectedAddress(request.param1)) << request.param1;
        ++requests;
        // With faultRate 1, Chance always holds and every request is met by a fault. With 40,
        // about one request in 40 is.
        if (!Chance(faultRate_)) {
            Answer(request.command, false);
        } else if (Chance(5)) {
            // One fault in five fails the send itself, half the time as a closed connection.
            return Chance(2) ? ERR_SOCKET : ERR_TIMEOUT;
        } else {
            Answer(request.command, true);
        }
        return STATUS_OK;
    }

    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        if (stream_.size() < length) {
            // The bytes left over are dropped rather than handed out in part. The client never
            // gets a short read, only a failure.
            stream_.clear();  // the rest of a short answer, then silence or a closed connection
            return Chance(2) ? ERR_TIMEOUT : ERR_SOCKET;
        }
        std::copy(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(length), buffer);
        stream_.erase(0, length);
        return STATUS_OK;
    }

    int requests = 0;

private:
    // Holds about once in `oneIn` calls. With 1 it always holds.
    bool Chance(unsigned oneIn) { return rng_() % oneIn == 0; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(rng_()); }

    // One time in six each: no data, 0 to 39 bytes, or the largest 16-bit length. Otherwise, half
    // the time, any 16-bit length.
    std::uint16_t RandomLength() {
        switch (rng_() % 6) {
            case 0: return 0;
            case 1: return static_cast<std::uint16_t>(rng_() % 40);  // around the 32 bytes the client keeps
            case 2: return 0xFFFF;
            default: return static_cast<std::uint16_t>(rng_());
        }
    }

    void Answer(std::uint16_t code, bool misbehave) {
        CommandFrame answer{code, 0, static_cast<std::uint32_t>(rng_()), static_cast<std::uint32_t>(rng_())};
        // Only the identity answer carries data in a well-formed answer.
        if (code == CMD_ID_READ) answer.dataLength = RandomLength();
        FrameBytes frame = EncodeFrame(answer);
        std::size_t frameBytes = FRAME_SIZE;
        std::size_t data = answer.dataLength;
        if (misbehave) {
            switch (rng_() % 8) {
                case 0: return;  // nothing at all
                case 1:          // noise
                    for (unsigned i = rng_() % 60; i > 0; --i) stream_ += static_cast<char>(Byte());
                    return;
                case 2: answer.command = RESP_AUTH_ERROR; break;
                case 3: answer.command = static_cast<std::uint16_t>(rng_()); break;
                case 4: answer.dataLength = RandomLength(); break;          // data after an answer that has none
                // A frame cut to 0 to FRAME_SIZE-1 bytes. No data follows it (see the return
                // below).
                case 5: frameBytes = rng_() % FRAME_SIZE; break;            // cut short
                // For example, an announced 20 sends either 10 bytes, or 20 to 69.
                default: data = Chance(2) ? data / 2 : data + rng_() % 50;  // fewer or more than announced
            }
            frame = EncodeFrame(answer);
            // When the code was changed, the bytes sent after the frame are exactly as many as it
            // announces.
            if (answer.command != code) data = answer.dataLength;
        }
        if (Chance(4)) {
            // In a quarter of the answers, good ones included, the first 12 bytes are random. The
            // client must judge an answer by its fields alone.
            for (std::size_t i = 0; i < 12; ++i) frame[i] = Byte();  // other magic and reserved bytes: no fault
        }
        stream_.append(reinterpret_cast<const char*>(frame.data()), frameBytes);
        if (frameBytes < FRAME_SIZE) return;
        // Two bytes in three cycle through 'A' to 'Z', and the rest are random.
        for (std::size_t i = 0; i < data; ++i) stream_ += static_cast<char>(Chance(3) ? Byte() : 'A' + i % 26);
    }

    std::mt19937 rng_;
    unsigned faultRate_;
    std::string stream_;
};

TEST(Fuzz, InterpreterAgainstAUnitAnsweringWithRandomByteStreams) {
    std::mt19937 rng(31337);
    // The run stops at 4000 sessions or after 20 seconds, whichever comes first. The checks at the
    // end make sure enough of it ran.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int sessions = 0, requests = 0;
    for (; sessions < 4000 && std::chrono::steady_clock::now() < deadline; ++sessions) {
        std::string script;
        for (int i = 1 + static_cast<int>(rng() % 30); i > 0; --i) script += CommandLine(rng);
        // Each session has its own seed and a fault rate of 1 to 40.
        RandomUnit unit(static_cast<std::uint32_t>(rng()), 1 + static_cast<unsigned>(rng() % 40));
        testing::ScriptConsole console(script);
        const int status = RunInterpreter(unit, console);
        requests += unit.requests;
        EXPECT_TRUE(status == STATUS_OK || status == ERR_SOCKET || status == ERR_TIMEOUT || status == ERR_OTHER ||
                    status == ERR_AUTH)
            << status;
        // Whatever the unit sends, nothing reaches the terminal that could steer it.
        for (const char c : console.out) {
            // Bytes from 0x80 up pass through, because of the unsigned cast. Tab, escape and the
            // other control bytes do not, and neither does 0x7F.
            ASSERT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
                << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << console.out;
        }
        // The loop stops at the first failing session, so the report shows that one case instead
        // of thousands.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(sessions, 100);
    // On average a session must send more than three requests, so the sessions did not all end at
    // their first answer.
    EXPECT_GT(requests, 3 * sessions) << "the sessions reached the unit and went on";
}

TEST(Fuzz, LineReaderCutsRandomInputAsFgetsDoes) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 1500; ++round) {
        std::string input;
        for (int i = static_cast<int>(rng() % 20); i > 0; --i) input += RandomLine(rng);
        // One input in five ends with up to 599 bytes of NUL or 'x' and no line feed, a line
        // longer than any buffer used.
        if (rng() % 5 == 0) input += std::string(rng() % 600, static_cast<char>(rng() % 3 == 0 ? '\0' : 'x'));
        std::vector<std::size_t> pieces;
        for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i) pieces.push_back(1 + rng() % 300);
        // One round in four reads with a buffer of 1 to 300 bytes instead of LINE_BUFFER_SIZE.
        const std::size_t size = rng() % 4 == 0 ? 1 + rng() % 300 : LINE_BUFFER_SIZE;
        testing::Pieces source(input, pieces);
        testing::CompareWithFgets(input, source, size, "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(Fuzz, JudgingRandomResponsesDeliversOnlyOnSuccess) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        FrameBytes bytes;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        // A third of the requests take the response's own command, so the success path comes up
        // often. The rest are codes 0 to 31.
        const auto request = static_cast<std::uint16_t>(rng() % 3 == 0 ? DecodeFrame(bytes).command : rng() % 32);
        const CommandFrame response = DecodeFrame(bytes);
        const ClientStatus status = JudgeResponse(request, response);
        if (response.command == request) {
            EXPECT_EQ(status, STATUS_OK);
        } else {
            EXPECT_EQ(status, response.command == RESP_AUTH_ERROR ? ERR_AUTH : ERR_OTHER);
        }
        // Decoding and re-encoding keeps every byte after the first 12 and replaces those 12 with
        // the fixed magic and reserved bytes. No field is lost or changed in between.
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
