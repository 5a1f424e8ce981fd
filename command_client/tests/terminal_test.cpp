// Morvik at a terminal, as a person uses it: keys typed into a pseudo-terminal, the screen read back.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loopback.hpp"

namespace morvik {
namespace {

using testing::Emulator;
using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

constexpr const char* UP = "\x1b[A";
constexpr const char* LEFT = "\x1b[D";
constexpr const char* HOME = "\x1b[H";
constexpr const char* CTRL_A = "\x01";
constexpr const char* CTRL_C = "\x03";
constexpr const char* CTRL_D = "\x04";
constexpr const char* CTRL_E = "\x05";
constexpr const char* CTRL_K = "\x0b";
constexpr const char* CTRL_U = "\x15";
constexpr const char* CTRL_W = "\x17";
constexpr const char* BACKSPACE = "\x7f";

// A folder of its own for the history (XDG_STATE_HOME) and the home folder, removed at the end.
class StateFolder {
public:
    StateFolder() {
        std::string name = "/tmp/morvik-term-XXXXXX";
        path_ = mkdtemp(name.data()) != nullptr ? name : "";
    }
    ~StateFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    const std::string& Path() const { return path_; }
    std::string HistoryFile() const { return path_ + "/state/morvik/history"; }

private:
    std::string path_;
};

// Morvik on the slave side of a pseudo-terminal of 100 columns.
class Terminal {
public:
    Terminal(const std::string& address, const StateFolder& state) {
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            setenv("HOME", state.Path().c_str(), 1);
            setenv("XDG_STATE_HOME", (state.Path() + "/state").c_str(), 1);
            execl(MORVIK_PATH, MORVIK_PATH, address.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }

    // Types the keys, reading the screen meanwhile: a program whose output nobody reads stops reading keys.
    // As a person does, it waits until the program reads keys one by one: typed any earlier, Ctrl-D,
    // Backspace or Ctrl-U would be taken by the terminal's own line editing.
    void Type(const std::string& keys, double seconds = 30) {
        const auto deadline = Deadline(seconds);
        for (termios mode{}; tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0;) {
            if (Clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (std::size_t sent = 0; sent < keys.size() && Clock::now() < deadline;) {
            pollfd p{master_, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if ((p.revents & POLLIN) != 0) ReadSome(deadline);
            if ((p.revents & POLLOUT) == 0) continue;
            const std::size_t piece = std::min<std::size_t>(keys.size() - sent, 256);
            const ssize_t n = write(master_, keys.data() + sent, piece);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads the screen until `text` appears after what earlier waits consumed; false after `seconds`.
    bool WaitFor(const std::string& text, double seconds = 10) {
        const auto deadline = Deadline(seconds);
        for (;;) {
            const std::size_t at = screen_.find(text, consumed_);
            if (at != std::string::npos) {
                consumed_ = at + text.size();
                return true;
            }
            if (!ReadSome(deadline)) return false;
        }
    }

    // Waits for the program to end and returns its exit status (-1 when it did not end in time).
    int ExitStatus(double seconds = 10) {
        const auto deadline = Deadline(seconds);
        while (ReadSome(deadline)) {}
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What came after the last wait.
    std::string Rest() const { return screen_.substr(consumed_); }
    const std::string& Screen() const { return screen_; }

private:
    // False at the end of the output or at the deadline.
    bool ReadSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the program has ended
        screen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string screen_;
    std::size_t consumed_ = 0;
};

class TerminalSession : public ::testing::Test {
protected:
    Emulator sim_;
    StateFolder state_;

    // Starts Morvik and waits for its first prompt.
    std::unique_ptr<Terminal> Start() {
        auto t = std::make_unique<Terminal>(sim_.Address(), state_);
        EXPECT_TRUE(t->Started());
        EXPECT_TRUE(t->WaitFor("ZIRK-Q7> ")) << t->Rest();
        return t;
    }
};

TEST_F(TerminalSession, KeysEditTheLineBeforeItRuns) {
    struct Case {
        std::string keys;
        std::string shown;
        const char* why;
    } cases[] = {
        {std::string("P 0x05") + HOME + "\x1b[C" + "4\r", "P4 = 05 (00000101)", "Home, Right, insert"},
        {std::string("P4 0x0") + LEFT + "6" + CTRL_E + "\r", "P4 = 60 (01100000)", "Left, insert, End"},
        {std::string("4 0x07") + CTRL_A + "P\r", "P4 = 07 (00000111)", "Ctrl-A"},
        {std::string("P4 0x08 junk") + CTRL_W + "\r", "P4 = 08 (00001000)", "Ctrl-W takes the last word"},
        {std::string("DA0 9 more") + LEFT + LEFT + LEFT + LEFT + LEFT + CTRL_K + "\r", "DA0 = 09 (9)", "Ctrl-K"},
        {std::string("hello") + CTRL_U + "DA1 3\r", "DA1 = 03 (3)", "Ctrl-U takes the line"},
        {std::string("DA0 4日本") + BACKSPACE + BACKSPACE + "\r", "DA0 = 04 (4)", "a backspace takes a character"},
        {"po\t3\r", "POUT = 03 (00000011)", "Tab completes a command"},
        {"pc2\t\r", "PC23 = 00000000 (0)", "Tab in the case typed"},
    };
    auto t = Start();
    for (const Case& c : cases) {
        t->Type(c.keys);
        EXPECT_TRUE(t->WaitFor(c.shown)) << c.why << ": " << t->Rest();
        EXPECT_TRUE(t->WaitFor("ZIRK-Q7> ")) << c.why;
    }
    t->Type("P\t");
    EXPECT_TRUE(t->WaitFor("P1  P2  P4  PA  PC01  PC23  POUT")) << "Tab lists what could follow: " << t->Rest();
    t->Type(std::string(CTRL_U) + "q\r");
    EXPECT_EQ(t->ExitStatus(), 0);
}

// The mask of an output command follows a Tab. Typed after the command word, or pasted, the Tab stays in the
// line, and the unit gets what the same bytes piped would give it: 0x0F under mask 0x03 over 0xF0 is 0xF3.
TEST_F(TerminalSession, ATabAfterTheCommandWordRunsAsInPipedInput) {
    const std::string result = "P4 = F3 (11110011)";
    // The editor draws a Tab by moving the cursor to the next tab stop: after "ZIRK-Q7> P4 0x0F", column 25.
    const std::string TAB_STOP_25 = "\x1b[25G";
    {
        Emulator piped;
        const auto r = testing::RunProcess({MORVIK_PATH, piped.Address()}, "P4 0xF0\nP4\t0x0F\t0x03\nq\n");
        ASSERT_NE(r.out.find(result), std::string::npos) << r.out;
    }
    struct Case {
        std::vector<std::string> pieces;  // each one sent once the program has drawn the one before
        std::vector<std::string> echoes;
        const char* why;
    } cases[] = {
        {{"P4 0x0F", "\t", "0x03\r"}, {"0x0F", TAB_STOP_25, "0x03"}, "typed Tab after the value"},
        {{"P4", "\t", "0x0F", "\t", "0x03\r"}, {"P4", "\x1b[13G", "0x0F", TAB_STOP_25, "0x03"}, "P4 completed first"},
        {{"P4\t0x0F\t0x03\r"}, {"0x03"}, "pasted by a terminal that marks nothing: P4 is completed"},
        {{"\x1b[200~P4\t0x0F\t0x03\x1b[201~\r"}, {"0x03"}, "pasted between bracketed-paste marks"},
    };
    auto t = Start();
    for (const Case& c : cases) {
        t->Type("P4 0xF0\r");
        ASSERT_TRUE(t->WaitFor("P4 = F0 (11110000)")) << t->Rest();
        ASSERT_TRUE(t->WaitFor("ZIRK-Q7> "));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            t->Type(c.pieces[i]);
            EXPECT_TRUE(t->WaitFor(c.echoes[i])) << c.why << ": " << ::testing::PrintToString(t->Rest());
        }
        EXPECT_TRUE(t->WaitFor(result)) << c.why << ": " << ::testing::PrintToString(t->Rest());
        EXPECT_TRUE(t->WaitFor("ZIRK-Q7> ")) << c.why;
    }
    t->Type("q\r");
    EXPECT_EQ(t->ExitStatus(), 0);
}

TEST_F(TerminalSession, HistoryComesBackInTheNextSessionWithoutRefusedLines) {
    {
        auto t = Start();
        t->Type("PC01 7\r");
        EXPECT_TRUE(t->WaitFor("PC01 = 00000007 (7)"));
        t->Type(std::string(300, 'x') + "\r");
        EXPECT_TRUE(t->WaitFor("無効なコマンドです。")) << "over 255 characters";
        t->Type("q\r");
        EXPECT_EQ(t->ExitStatus(), 0);
    }
    const std::string saved = testing::ReadFile(state_.HistoryFile());
    EXPECT_NE(saved.find("PC01"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("xxx"), std::string::npos) << "a refused line is not kept";

    auto t = Start();
    t->Type(std::string(UP) + UP + "\r");  // Up once gives "q", twice the line before
    EXPECT_TRUE(t->WaitFor("PC01 = 00000007 (7)")) << t->Rest();
    t->Type("\r");
    EXPECT_TRUE(t->WaitFor("PC01 = 00000007 (7)")) << "Enter alone still repeats: " << t->Rest();
    t->Type("q\r");
    EXPECT_EQ(t->ExitStatus(), 0);
}

TEST_F(TerminalSession, HistoryKeepsTheLast1000Lines) {
    auto t = Start();
    std::string keys;
    for (int i = 1; i <= 1005; ++i) keys += "DA0 " + std::to_string(i) + "\r";
    t->Type(keys);
    EXPECT_TRUE(t->WaitFor("DA0 = ED (237)", 60)) << "the last line, 1005, ran";
    t->Type("q\r");
    EXPECT_EQ(t->ExitStatus(), 0);
    std::ifstream file(state_.HistoryFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line) && lines.size() < 2000;) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1001u) << "a header and 1000 lines";
    EXPECT_EQ(lines[1], "DA0\\0407") << "the oldest lines went first";
    EXPECT_EQ(lines.back(), "q");
}

TEST_F(TerminalSession, CtrlCAbandonsTheLineAndCtrlDEnds) {
    auto t = Start();
    t->Type("P4 0xFF");
    EXPECT_TRUE(t->WaitFor("P4 0xFF"));
    t->Type(CTRL_C);
    EXPECT_TRUE(t->WaitFor("ZIRK-Q7> ")) << "a new prompt: " << t->Rest();
    t->Type("P1\r");
    EXPECT_TRUE(t->WaitFor("P1 = 00 (00000000)")) << "the abandoned P4 line never ran: " << t->Rest();
    EXPECT_TRUE(t->WaitFor("ZIRK-Q7> "));
    t->Type(CTRL_D);
    EXPECT_EQ(t->ExitStatus(), 0) << ::testing::PrintToString(t->Screen());
    EXPECT_NE(t->Rest().find('\n'), std::string::npos) << "the shell's prompt starts on a line of its own";
}

}  // namespace
}  // namespace morvik
