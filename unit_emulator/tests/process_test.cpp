// zirksim as a separate process, started as users start it: its control input ending in different ways, and
// its end on SIGTERM. Every wait is bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit_model.hpp"
#include "wire_client.hpp"

extern char** environ;

namespace zirksim {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new empty file of its own; the caller removes it.
std::string TempPath(const std::string& tag) {
    std::string name = "/tmp/zirksim-test-XXXXXX-" + tag;
    const int fd = mkstemps(name.data(), static_cast<int>(tag.size() + 1));
    if (fd >= 0) close(fd);
    return name;
}

bool WaitForText(const std::string& path, const std::string& text, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit status as the shell sees it; a process still running after `seconds` is killed, with `alsoKill`
// when one is named, and gives -1.
int WaitExit(pid_t pid, double seconds, pid_t alsoKill = -1) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            if (alsoKill > 0) kill(alsoKill, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 'T' while stopped (by job control, for example), 'S' or 'R' while it runs; '?' when unknown.
char ProcessState(pid_t pid) {
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string id, name;
    char state = '?';
    stat >> id >> name >> state;
    return state;
}

// Processor time used so far, in clock ticks; -1 when unknown.
long CpuTicks(pid_t pid) {
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long user = -1, system = -1;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

// A frame exchange that shows the unit serves: P1 as the control channel set it.
std::optional<std::uint32_t> ReadP1(const std::string& address) {
    const int fd = Connect(address);
    if (fd < 0) return std::nullopt;
    const std::string request = Request(CMD_MEM_READ, ADDR_P1);
    send(fd, request.data(), request.size(), 0);
    const auto answer = Response(fd);
    close(fd);
    if (!answer || answer->command != CMD_MEM_READ) return std::nullopt;
    return answer->param1;
}

// Starts zirksim through `start`, which gives the process to wait for, on port 49154 of an address of its own
// and waits until it listens. An address that someone else holds makes zirksim end at once, and another is
// tried. Returns the address, or an empty text when zirksim did not come to listen.
std::string StartListening(const std::string& errPath, const std::function<pid_t(const std::string&)>& start) {
    for (int attempt = 0; attempt < ADDRESS_ATTEMPTS; ++attempt) {
        std::ofstream(errPath, std::ios::trunc);  // nothing left from the attempt before
        const std::string address = RandomLoopbackAddress();
        const pid_t pid = start(address);
        if (pid < 0) return {};
        // Either line says it: "listening on" or "cannot listen on".
        const bool said = WaitForText(errPath, "listen", 10);
        if (said && ReadFile(errPath).find("listening on") != std::string::npos) return address;
        WaitExit(pid, said ? 5 : 0);
        if (!said) return {};
    }
    return {};
}

TEST(ZirksimProcess, ServesOnAfterItsControlInputClosesAndEndsWithZeroOnSigterm) {
    const std::string outPath = TempPath("out"), errPath = TempPath("err");
    int control = -1;
    pid_t pid = -1;
    const std::string address = StartListening(errPath, [&](const std::string& at) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return pid = -1;
        if (control >= 0) close(control);
        control = pipeFds[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string argv0 = ZIRKSIM_PATH, option = "--address", value = at;
        char* argv[] = {argv0.data(), option.data(), value.data(), nullptr};
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[0]);
        return pid;
    });
    ASSERT_FALSE(address.empty()) << ReadFile(errPath);

    const std::string line = "set P1 0x05\nset P2 0x0A";  // the last line has no line feed
    EXPECT_EQ(write(control, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(control);
    EXPECT_TRUE(WaitForText(errPath, "control input closed; serving goes on", 5)) << ReadFile(errPath);
    EXPECT_NE(ReadFile(outPath).find("P1=05"), std::string::npos) << "the line before the end was taken";
    EXPECT_NE(ReadFile(outPath).find("P2=0A"), std::string::npos) << "an unfinished last line was taken";
    EXPECT_EQ(ReadP1(address), 0x05u);

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 5), 0);
    EXPECT_NE(ReadFile(errPath).find("zirksim: stopped"), std::string::npos);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

// As `zirksim &` from an interactive shell: a job in the background of the terminal it reads. Without care its
// first read stops it ("Stopped (tty input)") and every client times out.
TEST(ZirksimProcess, StartedInTheBackgroundOfATerminalItServesOnWithoutStoppingOrSpinning) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const std::string terminal = ptsname(master), errPath = TempPath("err");
    pid_t leader = -1, job = -1;
    const std::string address = StartListening(errPath, [&](const std::string& at) {
        std::string argv0 = ZIRKSIM_PATH, option = "--address", value = at;
        char* argv[] = {argv0.data(), option.data(), value.data(), nullptr};
        int pidPipe[2];
        if (pipe2(pidPipe, O_CLOEXEC) != 0) return leader = -1;

        // The session leader holds the terminal in the foreground; zirksim runs in a process group of its own.
        // Only async-signal-safe calls after fork.
        leader = fork();
        if (leader == 0) {
            setsid();
            const int tty = open(terminal.c_str(), O_RDWR);  // becomes the session's controlling terminal
            const pid_t child = fork();
            if (child == 0) {
                setpgid(0, 0);
                struct sigaction defaults {};
                defaults.sa_handler = SIG_DFL;
                sigaction(SIGTTIN, &defaults, nullptr);
                const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(tty, 0);
                dup2(err, 1);
                dup2(err, 2);
                execv(argv[0], argv);
                _exit(127);
            }
            if (write(pidPipe[1], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) _exit(126);
            int status = 0;
            waitpid(child, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
        }
        close(pidPipe[1]);
        pollfd p{pidPipe[0], POLLIN, 0};
        const bool told = leader > 0 && poll(&p, 1, 5000) == 1 &&
                          read(pidPipe[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job);
        close(pidPipe[0]);
        if (leader > 0 && !told) WaitExit(leader, 5);
        return told ? leader : -1;
    });
    ASSERT_FALSE(address.empty()) << ReadFile(errPath);

    // Typed at the terminal: zirksim sees input and reads. The last line has no line feed.
    const std::string line = "set P1 0x05\nset P2 0x0A";
    EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_TRUE(WaitForText(errPath, "control input unreadable: Input/output error; serving goes on", 5))
        << ReadFile(errPath);
    EXPECT_NE(ProcessState(job), 'T') << "stopped by its read of the terminal";

    const long before = CpuTicks(job);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = CpuTicks(job);
    if (before >= 0 && after >= 0) {
        EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 4) << "the unreadable input is polled no more";
    }
    EXPECT_EQ(ReadP1(address), 0x00u) << "serves, and the terminal's line was not taken";

    kill(job, SIGTERM);
    EXPECT_EQ(WaitExit(leader, 5, job), 0) << "zirksim's own exit status, passed on by the session leader";
    close(master);
    std::remove(errPath.c_str());
}

}  // namespace
}  // namespace zirksim
