// Morvik at a terminal, as a person uses it: keys typed into a pseudo-terminal, the screen read back.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "loopback.hpp"
#include "zirk_test/scratch_folder.hpp"

namespace morvik {
namespace {

using testing::Emulator;
using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

constexpr const char* UP = "\x1b[A";
constexpr const char* LEFT = "\x1b[D";
constexpr const char* CURSOR_UP = "\x1b[A";  // drawn by the editor (the same bytes as the Up key)
constexpr const char* HOME = "\x1b[H";
constexpr const char* CTRL_A = "\x01";
constexpr const char* CTRL_C = "\x03";
constexpr const char* CTRL_D = "\x04";
constexpr const char* CTRL_E = "\x05";
constexpr const char* CTRL_K = "\x0b";
constexpr const char* CTRL_U = "\x15";
constexpr const char* CTRL_W = "\x17";
constexpr const char* CTRL_Z = "\x1a";
constexpr const char* CTRL_BACKSLASH = "\x1c";
constexpr const char* BACKSPACE = "\x7f";
// What asks the terminal to mark pasted text, and what switches that off again.
constexpr const char* MARKS_ON = "\x1b[?2004h";
constexpr const char* MARKS_OFF = "\x1b[?2004l";

// True when the terminal was last asked to mark pasted text no more (or never asked at all).
bool MarksAreOff(const std::string& screen) {
    const std::size_t on = screen.rfind(MARKS_ON);
    const std::size_t off = screen.rfind(MARKS_OFF);
    return on == std::string::npos || (off != std::string::npos && off > on);
}

// A folder of its own for the history (XDG_STATE_HOME) and the home folder, removed at the end.
class StateFolder {
public:
    const std::string& Path() const { return path_; }
    std::string HistoryFile() const { return path_ + "/state/morvik/history"; }

private:
    zirktest::ScratchFolder folder_{"morvik-term"};
    std::string path_ = folder_.Path().string();
};

// The mode a terminal starts in, and a shell gives it back: lines edited by the terminal, keys echoed, signal keys.
termios CookedMode() {
    termios mode{};
    mode.c_iflag = ICRNL | IXON | IUTF8;
    mode.c_oflag = OPOST | ONLCR;
    mode.c_cflag = CS8 | CREAD | B38400;
    mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
    const std::pair<int, cc_t> keys[] = {
        {VINTR, 0x03}, {VQUIT, 0x1C},   {VERASE, 0x7F}, {VKILL, 0x15},    {VEOF, 0x04}, {VSTART, 0x11}, {VSTOP, 0x13},
        {VSUSP, 0x1A}, {VWERASE, 0x17}, {VLNEXT, 0x16}, {VREPRINT, 0x12}, {VMIN, 1},    {VTIME, 0}};
    for (const auto& [which, key] : keys) mode.c_cc[which] = key;
    return mode;
}

// Morvik on the slave side of a pseudo-terminal of 100 columns. Under a shell, it runs as a job control shell
// runs it: in a process group of its own in the terminal's foreground. When it stops, the shell takes the
// terminal back, restores the terminal's mode and says so; Foreground() is then its fg.
class Terminal {
public:
    enum class Parent { Test, Shell };

    Terminal(const std::string& address, const StateFolder& state, Parent parent = Parent::Test,
             const char* term = "xterm", const char* password = nullptr) {
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 100;
        termios cooked = CookedMode();
        if (pipe2(report_, O_CLOEXEC) != 0 || pipe2(command_, O_CLOEXEC) != 0) return;
        pid_ = forkpty(&master_, nullptr, &cooked, &size);
        if (pid_ == 0) {
            const rlimit noCore{0, 0};  // Ctrl-\ and SIGQUIT would leave a core file behind
            setrlimit(RLIMIT_CORE, &noCore);
            if (term != nullptr)
                setenv("TERM", term, 1);
            else
                unsetenv("TERM");
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            setenv("HOME", state.Path().c_str(), 1);
            setenv("XDG_STATE_HOME", (state.Path() + "/state").c_str(), 1);
            if (parent == Parent::Shell) RunAsShell(address);
            execl(MORVIK_PATH, MORVIK_PATH, address.c_str(), password, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report_[1]);
        close(command_[0]);
        report_[1] = command_[0] = -1;
        program_ = pid_;
        if (parent == Parent::Shell && !ReadReport(&program_, sizeof program_, 10)) program_ = -1;
    }
    ~Terminal() {
        if (pid_ > 0 && !ended_) {
            if (program_ > 0 && program_ != pid_) kill(program_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, report_[0], report_[1], command_[0], command_[1]}) {
            if (fd >= 0) close(fd);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Morvik's process.
    pid_t Program() const { return program_; }

    // Under a shell: true once Morvik has stopped and the shell has the terminal again.
    bool WaitStoppedAtTheShell(double seconds = 10) {
        char stopped = 0;
        return ReadReport(&stopped, 1, seconds) && stopped == 'T';
    }
    void Foreground() { [[maybe_unused]] const ssize_t n = write(command_[1], "f", 1); }

    // Resizes the terminal, as a terminal window does: the program in the foreground gets SIGWINCH.
    void Resize(unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // Gives the terminal the mode it started in, as a shell does when a job it runs has stopped.
    void RestoreCookedMode() {
        const termios cooked = CookedMode();
        tcsetattr(master_, TCSANOW, &cooked);
    }

    bool Started() const { return pid_ > 0 && master_ >= 0; }

    // Types the keys, reading the screen meanwhile: a program whose output nobody reads stops reading keys.
    // As a person does, it waits until the program reads keys one by one: typed any earlier, Ctrl-D,
    // Backspace or Ctrl-U would be taken by the terminal's own line editing. `toEditor` false: the keys go to
    // the terminal's own line editing.
    void Type(const std::string& keys, double seconds = 30, bool toEditor = true) {
        const auto deadline = Deadline(seconds);
        for (termios mode{}; toEditor && tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0;) {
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

    // Waits for the program to end and returns its exit status (-1 when it did not end in time, or did not
    // exit).
    int ExitStatus(double seconds = 10) {
        const int status = WaitStatus(seconds);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for the program to end and returns what waitpid says of it; -1 when it did not end in time.
    int WaitStatus(double seconds = 10) {
        const auto deadline = Deadline(seconds);
        while (ReadSome(deadline)) {}
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ended_ = true;
        return status;
    }

    // The terminal's mode as the program left it (or has it now).
    termios Mode() const {
        termios mode{};
        tcgetattr(master_, &mode);
        return mode;
    }

    // Waits until the program has left the editor (the terminal edits lines again), as after Enter; false
    // after `seconds`.
    bool WaitForTheEditorToLeave(double seconds = 10) {
        const auto deadline = Deadline(seconds);
        while ((Mode().c_lflag & ICANON) == 0) {
            if (Clock::now() > deadline) return false;
            ReadSome(std::min(deadline, Deadline(0.01)));
        }
        return true;
    }

    // What came after the last wait.
    std::string Rest() const { return screen_.substr(consumed_); }
    const std::string& Screen() const { return screen_; }

private:
    // The shell's part, in the child: never returns.
    [[noreturn]] void RunAsShell(const std::string& address) {
        signal(SIGTTOU, SIG_IGN);
        const termios shellMode = CookedMode();
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpid());
            signal(SIGTTOU, SIG_DFL);
            execl(MORVIK_PATH, MORVIK_PATH, address.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        if (write(report_[1], &job, sizeof job) != sizeof job) _exit(127);
        for (int stops = 0; stops < 100; ++stops) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED) != job) _exit(127);
            if (!WIFSTOPPED(status)) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            tcsetpgrp(STDIN_FILENO, getpgrp());
            tcsetattr(STDIN_FILENO, TCSADRAIN, &shellMode);
            char go = 'T';
            if (write(report_[1], &go, 1) != 1 || read(command_[0], &go, 1) != 1) _exit(127);
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        _exit(127);
    }

    // Reads `size` bytes of the shell's reports, reading the screen meanwhile; false after `seconds`.
    bool ReadReport(void* bytes, std::size_t size, double seconds) {
        const auto deadline = Deadline(seconds);
        std::size_t got = 0;
        while (got < size && Clock::now() < deadline) {
            pollfd p[2] = {{report_[0], POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            if ((p[1].revents & POLLIN) != 0) ReadSome(deadline);
            if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t n = read(report_[0], static_cast<char*>(bytes) + got, size - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return got == size;
    }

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
    pid_t program_ = -1;
    int master_ = -1;
    int report_[2] = {-1, -1};   // the shell's reports: Morvik's process, then 'T' for every stop
    int command_[2] = {-1, -1};  // to the shell: one byte for every fg
    bool ended_ = false;
    std::string screen_;
    std::size_t consumed_ = 0;
};

class TerminalSession : public ::testing::Test {
protected:
    Emulator sim_;
    StateFolder state_;

    // Starts Morvik and waits for its first prompt.
    std::unique_ptr<Terminal> Start(Terminal::Parent parent = Terminal::Parent::Test) {
        auto t = std::make_unique<Terminal>(sim_.Address(), state_, parent);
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

// The process's state letter in /proc (R, S, T for stopped, ...); 0 when it cannot be read.
char ProcessState(pid_t pid) {
    const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

bool WaitForState(pid_t pid, char state, double seconds = 10) {
    const auto deadline = Deadline(seconds);
    while (ProcessState(pid) != state) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// After the line "P4 3" was drawn anew: Left moves into it (no "^[[D" echoed by the terminal), the edited line
// runs, and Ctrl-C abandons a line instead of ending the program.
void ExpectTheEditorWorks(Terminal& t, const char* why) {
    t.Type(std::string(LEFT) + "0x1\r");
    EXPECT_TRUE(t.WaitFor("P4 = 13 (00010011)")) << why << ": " << ::testing::PrintToString(t.Rest());
    EXPECT_TRUE(t.WaitFor("ZIRK-Q7> "));
    t.Type(std::string("P4 0xFF") + CTRL_C);
    EXPECT_TRUE(t.WaitFor("^C")) << why << ": " << ::testing::PrintToString(t.Rest());
    t.Type("P1\r");
    EXPECT_TRUE(t.WaitFor("P1 = 13 (00010011)")) << why << ": the abandoned line never ran; " << t.Rest();
    EXPECT_EQ(ProcessState(t.Program()) == 'Z', false) << why;
    t.Type("q\r");
    EXPECT_EQ(t.ExitStatus(), 0) << why;
}

TEST_F(TerminalSession, CtrlZAndFgBringTheLineBackInTheEditor) {
    auto t = Start(Terminal::Parent::Shell);
    ASSERT_GT(t->Program(), 0);
    t->Type("P4 3");
    ASSERT_TRUE(t->WaitFor("P4 3"));
    t->Type(CTRL_Z);
    ASSERT_TRUE(t->WaitStoppedAtTheShell()) << ::testing::PrintToString(t->Rest());
    EXPECT_EQ(ProcessState(t->Program()), 'T');
    EXPECT_TRUE(MarksAreOff(t->Screen())) << "the shell gets pasted text unmarked";
    t->Foreground();
    EXPECT_TRUE(t->WaitFor("ZIRK-Q7> P4 3")) << "drawn anew: " << ::testing::PrintToString(t->Rest());
    EXPECT_FALSE(MarksAreOff(t->Screen())) << "marked again for the editor";
    ExpectTheEditorWorks(*t, "after fg");
}

TEST_F(TerminalSession, StopAndContinueFromOutsideBringTheLineBack) {
    auto t = Start();
    t->Type("P4 3");
    ASSERT_TRUE(t->WaitFor("P4 3"));
    kill(t->Program(), SIGSTOP);
    ASSERT_TRUE(WaitForState(t->Program(), 'T'));
    t->RestoreCookedMode();
    kill(t->Program(), SIGCONT);
    EXPECT_TRUE(t->WaitFor("ZIRK-Q7> P4 3")) << "drawn anew: " << ::testing::PrintToString(t->Rest());
    ExpectTheEditorWorks(*t, "after kill -CONT");
}

TEST_F(TerminalSession, AResizeMidLineRedrawsItForTheNewWidth) {
    auto t = Start();
    t->Type("P4 3");
    ASSERT_TRUE(t->WaitFor("P4 3"));
    t->Resize(40, 20);
    EXPECT_TRUE(t->WaitFor("ZIRK-Q7> P4 3")) << "drawn anew: " << ::testing::PrintToString(t->Rest());
    // 40 columns now: a line of 46 characters takes two rows, and the editor, inserting at the start of the
    // number, goes back up to the first (at 100 columns it would never leave its row).
    t->Type(std::string(LEFT) + "0x" + std::string(30, '0') + "1");
    EXPECT_TRUE(t->WaitFor(CURSOR_UP)) << "wrapped at 40 columns: " << ::testing::PrintToString(t->Rest());
    t->Type("\r");
    EXPECT_TRUE(t->WaitFor("P4 = 13 (00010011)")) << ::testing::PrintToString(t->Rest());
    t->Resize(120, 30);
    t->Type("q\r");
    EXPECT_EQ(t->ExitStatus(), 0);
}

// How a process ended, as waitpid tells it.
std::string Ending(int status) {
    if (status == -1) return "not ended";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
std::string Exited(int code) {
    return "exit " + std::to_string(code);
}
std::string Killed(int signal) {
    return "killed by signal " + std::to_string(signal);
}

// However the program ends, a shell that does not set the terminal up itself (dash, a script) finds it as it
// was: lines edited by the terminal, keys echoed, signal keys, no marks around pasted text. A signal still
// ends the program as that signal does.
TEST_F(TerminalSession, EveryEndGivesTheTerminalBackAsItWas) {
    const auto send = [](int signal) { return [signal](Terminal& t) { kill(t.Program(), signal); }; };
    // `toEditor` false: the key goes to the terminal, which turns it into a signal during an exchange.
    const auto press = [](const char* key, bool toEditor) {
        return [key, toEditor](Terminal& t) { t.Type(key, 10, toEditor); };
    };
    const std::vector<std::string> failing = {"--fault", "wrong-code:15"};
    const std::vector<std::string> silent = {"--fault", "silent:16"};  // P2 is never answered
    struct Case {
        const char* why;
        std::vector<std::string> unit;  // zirksim's options
        std::string line;               // typed first; ended by Enter, it starts an exchange
        std::function<void(Terminal&)> end;
        std::string ending;
    } cases[] = {
        {"q", {}, "q\r", nullptr, Exited(0)},
        {"Ctrl-D", {}, "", press(CTRL_D, true), Exited(0)},
        {"a failed exchange", failing, "P4 1\r", nullptr, Exited(251)},
        {"Ctrl-\\ at the prompt", {}, "P4 3", press(CTRL_BACKSLASH, true), Killed(SIGQUIT)},
        {"SIGTERM at the prompt", {}, "P4 3", send(SIGTERM), Killed(SIGTERM)},
        {"SIGHUP at the prompt", {}, "P4 3", send(SIGHUP), Killed(SIGHUP)},
        {"SIGQUIT at the prompt", {}, "P4 3", send(SIGQUIT), Killed(SIGQUIT)},
        {"SIGINT at the prompt", {}, "P4 3", send(SIGINT), Killed(SIGINT)},
        {"Ctrl-C during an exchange", silent, "P2\r", press(CTRL_C, false), Killed(SIGINT)},
        {"SIGTERM during an exchange", silent, "P2\r", send(SIGTERM), Killed(SIGTERM)},
    };
    const termios before = CookedMode();
    for (const Case& c : cases) {
        Emulator unit(c.unit);
        Terminal t(unit.Address(), state_);
        ASSERT_TRUE(t.WaitFor("ZIRK-Q7> ")) << c.why << ": " << t.Screen();
        t.Type(c.line);
        if (c.end && !c.line.empty()) {
            if (c.line.back() == '\r') {
                ASSERT_TRUE(t.WaitForTheEditorToLeave()) << c.why;
            } else {
                ASSERT_TRUE(t.WaitFor(c.line)) << c.why;
            }
        }
        if (c.end) c.end(t);
        EXPECT_EQ(Ending(t.WaitStatus()), c.ending) << c.why << ": " << ::testing::PrintToString(t.Screen());
        const termios after = t.Mode();
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG)) << c.why;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.why;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.why;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << c.why;
        for (int key : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VMIN, VTIME})
            EXPECT_EQ(after.c_cc[key], before.c_cc[key]) << c.why << ": key " << key;
        EXPECT_TRUE(MarksAreOff(t.Screen())) << c.why << ": " << ::testing::PrintToString(t.Screen());
    }
}

// A field of /proc/PID/stat after the process's name (3 is the state); -1 when it cannot be read.
long StatField(pid_t pid, int field) {
    const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 2));
    std::string value;
    for (int i = 3; i <= field && fields >> value; ++i) {
        if (i == field) return std::strtol(value.c_str(), nullptr, 10);
    }
    return -1;
}

// The processor time the process has used, user and system, in clock ticks; -1 when unknown.
long CpuTicks(pid_t pid) {
    const long user = StatField(pid, 14);
    const long system = StatField(pid, 15);
    return user < 0 || system < 0 ? -1 : user + system;
}

// The bytes the process has read so far, from any file; -1 when unknown.
long BytesRead(pid_t pid) {
    const std::string io = testing::ReadFile("/proc/" + std::to_string(pid) + "/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::strtol(io.c_str() + at + 7, nullptr, 10);
}

// The first byte of a character typed, then a signal that asks for a redraw: the program waits for the rest
// of the character without spinning, then the character is whole, the line drawn anew, and editing goes on.
TEST_F(TerminalSession, HalfACharacterAndARedrawCostNoProcessorTime) {
    struct Case {
        const char* why;
        std::function<void(Terminal&)> signal;
    } cases[] = {
        {"a resize", [](Terminal& t) { t.Resize(90, 30); }},
        {"a continue", [](Terminal& t) { kill(t.Program(), SIGCONT); }},
    };
    for (const Case& c : cases) {
        auto t = Start();
        const long read = BytesRead(t->Program());
        t->Type("\xE3");  // the first of the three bytes of あ
        for (auto deadline = Deadline(10); BytesRead(t->Program()) == read && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (read < 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.signal(*t);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long before = CpuTicks(t->Program());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long after = CpuTicks(t->Program());
        ASSERT_GE(before, 0) << c.why;
        EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 4) << c.why << ": waits, does not spin";
        t->Type("\x81\x82");
        EXPECT_TRUE(t->WaitFor("あ")) << c.why << ": " << ::testing::PrintToString(t->Rest());
        EXPECT_TRUE(t->WaitFor("ZIRK-Q7> あ")) << c.why << ", drawn anew: " << ::testing::PrintToString(t->Rest());
        t->Type(std::string(BACKSPACE) + "P1\r");
        EXPECT_TRUE(t->WaitFor("P1 = 00"))
            << c.why << ", one Backspace takes the whole character: " << ::testing::PrintToString(t->Rest());
        t->Type("q\r");
        EXPECT_EQ(t->ExitStatus(), 0) << c.why;
    }
}

// A terminal that would show the marks as text (TERM dumb, empty or unset) is never asked to mark pastes.
TEST_F(TerminalSession, OnlyATerminalThatTakesThemIsAskedToMarkPastes) {
    struct Case {
        const char* term;
        bool marks;
    } cases[] = {{"xterm", true}, {"dumb", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        const std::string why = c.term == nullptr ? "TERM unset" : std::string("TERM=") + c.term;
        Terminal t(sim_.Address(), state_, Terminal::Parent::Test, c.term);
        ASSERT_TRUE(t.WaitFor("ZIRK-Q7> ")) << why << ": " << t.Screen();
        t.Type("P1\r");
        EXPECT_TRUE(t.WaitFor("P1 = 00")) << why << ": " << ::testing::PrintToString(t.Rest());
        t.Type("q\r");
        EXPECT_EQ(t.ExitStatus(), 0) << why;
        EXPECT_EQ(t.Screen().find("\x1b[?2004") != std::string::npos, c.marks)
            << why << ": " << ::testing::PrintToString(t.Screen());
    }
}

TEST_F(TerminalSession, TwoSessionsAtOnceKeepEveryLineOfBoth) {
    auto a = Start();
    auto b = Start();
    const char* lines[] = {"DA0 1", "DA0 2", "DA0 3", "DA0 4", "DA0 5"};
    for (int i = 0; i < 5; ++i) {
        Terminal& t = i % 2 == 0 ? *a : *b;
        t.Type(std::string(lines[i]) + "\r");
        EXPECT_TRUE(t.WaitFor("DA0 = 0" + std::to_string(i + 1))) << t.Rest();
    }
    a->Type("q\r");
    EXPECT_EQ(a->ExitStatus(), 0);
    b->Type("q\r");
    EXPECT_EQ(b->ExitStatus(), 0);
    EXPECT_EQ(testing::ReadFile(state_.HistoryFile()),
              "_HiStOrY_V2_\nDA0\\0401\nDA0\\0402\nDA0\\0403\nDA0\\0404\nDA0\\0405\nq\nq\n");
}

TEST_F(TerminalSession, AHistoryPathThatIsNoFileIsLeftAloneAndTheSessionGoesOn) {
    const std::string history = state_.HistoryFile();
    struct Case {
        std::function<bool()> make;
        const char* what;
    } cases[] = {
        {[&] { return mkfifo(history.c_str(), 0600) == 0; }, "a FIFO"},
        {[&] { return std::filesystem::create_directory(history); }, "a folder"},
        {[&] { return symlink("/dev/null", history.c_str()) == 0; }, "a device"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(history).parent_path());
        ASSERT_TRUE(c.make()) << c.what;
        auto t = Start();
        EXPECT_NE(t->Screen().find(history + " は通常のファイルではないため、履歴を使いません。"), std::string::npos)
            << c.what << ": " << t->Screen();
        t->Type("P1\r");
        EXPECT_TRUE(t->WaitFor("P1 = 00")) << c.what;
        t->Type("q\r");
        EXPECT_EQ(t->ExitStatus(), 0) << c.what;
        std::error_code error;
        std::filesystem::remove_all(history, error);
    }
}

// Another process holds the history's lock (a session that hangs, a program that reads the file): the session
// waits a bounded time for it, then goes on without the history and says so once.
TEST_F(TerminalSession, AHistoryLockedByAnotherProcessIsLeftAloneAfterABoundedWait) {
    const std::string history = state_.HistoryFile();
    std::filesystem::create_directories(std::filesystem::path(history).parent_path());
    const std::string kept = "_HiStOrY_V2_\nPC01\\0407\n";
    std::ofstream(history) << kept;
    const int holder = open(history.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    Terminal t(sim_.Address(), state_);
    ASSERT_TRUE(t.WaitFor("ZIRK-Q7> ")) << "the prompt, after a bounded wait: " << t.Screen();
    t.Type("P1\r");
    EXPECT_TRUE(t.WaitFor("P1 = 00")) << t.Rest();
    t.Type(std::string(UP) + "\r");
    EXPECT_TRUE(t.WaitFor("P1 = 00")) << "the session's own lines come back: " << t.Rest();
    close(holder);  // free again, but this session has done with the file
    t.Type("DA0 5\r");
    EXPECT_TRUE(t.WaitFor("DA0 = 05")) << t.Rest();
    t.Type("q\r");
    EXPECT_EQ(t.ExitStatus(), 0);
    const std::string told = history + " は他のプロセスが使用中のため、履歴を使いません。";
    const std::size_t first = t.Screen().find(told);
    EXPECT_NE(first, std::string::npos) << t.Screen();
    EXPECT_EQ(t.Screen().find(told, first + 1), std::string::npos) << "said once: " << t.Screen();
    EXPECT_EQ(testing::ReadFile(history), kept);
}

// Up goes past a line that Morvik could not have written to the lines before it.
TEST_F(TerminalSession, ImpossibleLinesInTheHistoryAreSkipped) {
    struct Case {
        std::string line;
        const char* what;
    } cases[] = {
        {std::string(1024, 'x'), "a line of 1024 characters"},
        {"P1\xFF\xFE", "a line that is not UTF-8"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(state_.HistoryFile()).parent_path());
        std::ofstream(state_.HistoryFile(), std::ios::trunc) << "_HiStOrY_V2_\nPC01\\0407\n" << c.line << "\nP1\n";
        auto t = Start();
        t->Type(std::string(UP) + UP + "\r");
        EXPECT_TRUE(t->WaitFor("PC01 = 00000007 (7)")) << c.what << ": " << ::testing::PrintToString(t->Rest());
        t->Type("q\r");
        EXPECT_EQ(t->ExitStatus(), 0) << c.what;
    }
}

TEST_F(TerminalSession, ATerminalTheEditorCannotDriveGetsThePlainConsole) {
    Terminal t(sim_.Address(), state_, Terminal::Parent::Test, "no-such-terminal");
    ASSERT_TRUE(t.WaitFor("ZIRK-Q7> ")) << t.Screen();
    EXPECT_NE(t.Screen().find("端末の種類 no-such-terminal を扱えないため、行編集なしで続けます。"), std::string::npos)
        << t.Screen();
    EXPECT_EQ(t.Screen().find("termcap"), std::string::npos) << "nothing of the editor's own complaint";
    EXPECT_EQ(t.Screen().find("dumb"), std::string::npos);
    t.Type("P1\r", 10, false);
    EXPECT_TRUE(t.WaitFor("P1 = 00")) << t.Rest();
    t.Type("q\r", 10, false);
    EXPECT_EQ(t.ExitStatus(), 0);
}

TEST(TerminalPassword, TheHistoryNeverHoldsThePassword) {
    const std::string password = "hist-secret";
    Emulator sim({"--password", password});
    StateFolder state;
    Terminal t(sim.Address(), state, Terminal::Parent::Test, "xterm", password.c_str());
    ASSERT_TRUE(t.WaitFor("ZIRK-Q7> ")) << t.Screen();
    t.Type("ID\r");
    EXPECT_TRUE(t.WaitFor("ID = "));
    t.Type("q\r");
    EXPECT_EQ(t.ExitStatus(), 0);
    const std::string saved = testing::ReadFile(state.HistoryFile());
    EXPECT_NE(saved.find("ID"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("secret"), std::string::npos) << saved;
}

}  // namespace
}  // namespace morvik
