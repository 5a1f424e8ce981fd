// zirksim as a separate process, started as users start it: its control input ending in different ways, and
// its end on SIGTERM. Every wait is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server.hpp"
#include "unit_model.hpp"
#include "zirk_test/process.hpp"
#include "zirk_test/zirksim_process.hpp"
#include "zirk_test/zirksim_wire.hpp"

namespace zirksim {
namespace {

using Clock = std::chrono::steady_clock;
using zirktest::ADDRESS_ATTEMPTS;
using zirktest::Connect;
using zirktest::RandomLoopbackAddress;
using zirktest::ReadFile;
using zirktest::ReceiveAll;
using zirktest::Request;
using zirktest::Response;
using zirktest::TempPath;
using zirktest::UNIT_PORT;
using zirktest::WaitForText;

// The exit status as the shell sees it; a process still running after `seconds` is killed, with `alsoKill`
// when one is named, and gives -1.
int WaitExit(pid_t pid, double seconds, pid_t alsoKill = -1) {
    return zirktest::ExitStatus(zirktest::WaitExit(pid, seconds, alsoKill));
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

using Child = zirktest::ZirksimProcess;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ZirksimProcess, ServesOnAfterItsControlInputClosesAndEndsWithZeroOnSigterm) {
    Child sim;
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();

    EXPECT_TRUE(sim.WriteControl("set P1 0x05\nset P2 0x0A"));  // the last line has no line feed
    sim.CloseControl();
    EXPECT_TRUE(sim.WaitForLog("control input closed; serving goes on", 5)) << sim.Log();
    EXPECT_NE(sim.Out().find("P1=05"), std::string::npos) << "the line before the end was taken";
    EXPECT_NE(sim.Out().find("P2=0A"), std::string::npos) << "an unfinished last line was taken";
    EXPECT_EQ(ReadP1(sim.Address()), 0x05u);

    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(sim.Log().find("zirksim: stopped"), std::string::npos);
}

// `--version` is zirksim's own; the version word the unit reports is `--unit-version`.
TEST(ZirksimProcess, VersionIsItsOwnAndTheUnitsVersionWordHasAnOptionOfItsOwn) {
    FILE* run = popen(ZIRKSIM_PATH " --version", "r");
    ASSERT_NE(run, nullptr);
    char line[64] = "";
    const bool read = std::fgets(line, sizeof line, run) != nullptr;
    const int status = pclose(run);
    EXPECT_TRUE(read);
    EXPECT_EQ(std::string(line).rfind("zirksim ", 0), 0u) << line;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    Child sim({"--no-control", "--unit-version", "0x0102ABCD"});
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    const int fd = Connect(sim.Address());
    ASSERT_GE(fd, 0);
    const std::string version = Request(CMD_VERSION);
    send(fd, version.data(), version.size(), 0);
    const auto answer = Response(fd);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->param1, 0x0102ABCDu);
    close(fd);
}

// A control line too long to take is dropped whole: its tail, cut off the rest, never runs as a line of its
// own. A line with the longest ID, every byte escaped, is not too long.
TEST(ZirksimProcess, AnOverlongControlLineIsDiscardedWholeWithAMessage) {
    Child sim;
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    std::string longestId = "id ";
    for (int i = 0; i < 0xFFFF; ++i) longestId += "\\x41";
    const std::string overlong = std::string(MAX_CONTROL_LINE, ' ') + "set P1 0x05";
    EXPECT_TRUE(sim.WriteControl(longestId + "\n" + overlong + "\nset P2 0x0A\n"));
    sim.CloseControl();
    ASSERT_TRUE(sim.WaitForLog("control input closed", 10)) << sim.Log();

    EXPECT_NE(sim.Out().find("ID 65535 bytes"), std::string::npos) << sim.Out().substr(0, 400);
    EXPECT_EQ(sim.Out().find("P1=05"), std::string::npos) << "the tail of the long line ran";
    EXPECT_NE(sim.Out().find("P2=0A"), std::string::npos) << "the line after it was lost";
    EXPECT_EQ(Occurrences(sim.Log(), "control line longer than 1048576 bytes discarded; none of it runs"), 1u)
        << sim.Log();
    EXPECT_EQ(ReadP1(sim.Address()), 0x00u);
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
    const std::string address = zirktest::StartOnOwnAddress(errPath, [&](const std::string& at) {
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

// Polls a fresh connection until `p1` reads as expected; false after `seconds`.
bool ServesP1(const std::string& address, std::uint32_t p1, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (ReadP1(address) == p1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

// Started by a script with one of its standard descriptors closed (`2>&-`, `>&-`, `<&-`), zirksim must not
// take that number for a descriptor of its own: its stop pipe there read its own log as a stop, and its answers
// and log went where they did not belong.
TEST(ZirksimProcess, AClosedStandardDescriptorIsNeitherItsStopPipeNorAClientsSocket) {
    for (const int closed : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        const std::string outPath = TempPath("out"), errPath = TempPath("err");
        int control[2] = {-1, -1};
        pid_t pid = -1;
        std::string address;
        for (int attempt = 0; attempt < ADDRESS_ATTEMPTS && address.empty(); ++attempt) {
            ASSERT_EQ(pipe2(control, O_CLOEXEC), 0);
            const std::string at = RandomLoopbackAddress();
            std::string argv0 = ZIRKSIM_PATH, option = "--address", value = at;
            char* argv[] = {argv0.data(), option.data(), value.data(), nullptr};
            pid = fork();
            if (pid == 0) {  // only async-signal-safe calls after fork
                const int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
                const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
                dup2(control[0], 0);
                dup2(out, 1);
                dup2(err, 2);
                close(closed);
                execv(argv[0], argv);
                _exit(127);
            }
            close(control[0]);
            // It listens, or ends at once when the address is someone else's.
            if (ServesP1(at, 0, 5) && waitpid(pid, nullptr, WNOHANG) == 0) {
                address = at;
            } else {
                close(control[1]);
                WaitExit(pid, 5);
            }
        }
        ASSERT_FALSE(address.empty()) << ReadFile(errPath);

        const std::string line = "set P1 0x05\n";
        if (closed != 0) {
            EXPECT_EQ(write(control[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        EXPECT_TRUE(ServesP1(address, closed != 0 ? 0x05 : 0x00, 5)) << ReadFile(errPath);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "it ended by itself";
        close(control[1]);
        EXPECT_TRUE(ServesP1(address, closed != 0 ? 0x05 : 0x00, 5)) << "serves on once its control input closed";
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 5), 0);
        if (closed == 0) {
            EXPECT_EQ(ReadFile(outPath), "") << "no control line was read";
        } else if (closed == 2) {
            EXPECT_NE(ReadFile(outPath).find("P1=05"), std::string::npos) << ReadFile(outPath);
        }
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
    }
}

// A command line zirksim cannot take ends it at once, with status 2 and the reason.
TEST(ZirksimProcess, ACommandLineItCannotTakeIsRefusedWithItsReason) {
    const struct {
        const char* options;
        const char* reason;
    } cases[] = {
        {"--fault silent:", "bad fault: silent: (a command code must follow the colon)"},
        {"--fault silent:0x10000", "bad fault: silent:0x10000"},
        {"--fault quiet", "bad fault: quiet"},
        {"--port 0", "bad port: 0"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> argv = {ZIRKSIM_PATH, "--no-control", "--address", RandomLoopbackAddress()};
        std::istringstream words(k.options);
        for (std::string word; words >> word;) argv.push_back(word);
        const std::string outPath = TempPath("out");
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = zirktest::Spawn(argv, nothing, outPath, "");
        close(nothing);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitExit(pid, 5), 2) << k.options;
        EXPECT_NE(ReadFile(outPath).find(k.reason), std::string::npos) << k.options << ": " << ReadFile(outPath);
        std::remove(outPath.c_str());
    }
}

// A process's resident size from /proc, in kB: "VmRSS" now, "VmHWM" at its peak; -1 when unknown.
long MemoryKb(pid_t pid, const std::string& field) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Writes one byte into each of `pages` pages of plain memory from page `first` on, in batches of requests sent
// at once; gives the number of writes answered as writes.
std::size_t WritePages(int fd, std::uint32_t first, std::uint32_t pages) {
    constexpr std::uint32_t BATCH = 512;
    constexpr auto PAGE = static_cast<std::uint32_t>(PagedMemory::PAGE_SIZE);
    std::size_t answered = 0;
    std::string requests, answers(BATCH * FRAME_SIZE, '\0');
    for (std::uint32_t done = 0; done < pages;) {
        const std::uint32_t count = std::min(BATCH, pages - done);
        requests.clear();
        for (std::uint32_t k = 0; k < count; ++k)
            requests += Request(CMD_MEM_WRITE, (first + done + k) * PAGE, 0xFF00A5);
        if (send(fd, requests.data(), requests.size(), 0) != static_cast<ssize_t>(requests.size()) ||
            !ReceiveAll(fd, answers.data(), count * FRAME_SIZE)) {
            break;
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto answer = DecodeFrame(reinterpret_cast<const std::uint8_t*>(answers.data()) + k * FRAME_SIZE);
            if (answer && answer->command == CMD_MEM_WRITE) ++answered;
        }
        done += count;
    }
    return answered;
}

std::optional<std::uint32_t> ReadByte(int fd, std::uint32_t address) {
    const std::string request = Request(CMD_MEM_READ, address);
    send(fd, request.data(), request.size(), 0);
    const auto answer = Response(fd);
    if (!answer || answer->command != CMD_MEM_READ) return std::nullopt;
    return answer->param1;
}

// AddressSanitizer holds freed memory back for a while (up to 256 MB), so that a process under it grows with
// every allocation it makes: its size tells nothing about what it keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEASURES_MEMORY = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MEASURES_MEMORY = false;
#else
constexpr bool MEASURES_MEMORY = true;
#endif
#else
constexpr bool MEASURES_MEMORY = true;
#endif

// Writes to ever new addresses fill the kept memory, then only take the place of older ones: the process
// grows no further, and every write is answered. (Ten million addresses: bench/README.md.)
TEST(ZirksimProcess, WritesToEverNewAddressesLeaveItsMemoryBounded) {
    Child sim({"--no-control"});
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    const int fd = Connect(sim.Address());
    ASSERT_GE(fd, 0);
    constexpr auto BUDGET = static_cast<std::uint32_t>(MEMORY_LIMIT / PagedMemory::PAGE_SIZE);
    constexpr std::uint32_t FILL = BUDGET + BUDGET / 4, MORE = 4 * BUDGET;
    EXPECT_EQ(WritePages(fd, 0, FILL), FILL);
    const long full = MemoryKb(sim.Pid(), "VmRSS");
    EXPECT_EQ(WritePages(fd, FILL, MORE), MORE);
    const long after = MemoryKb(sim.Pid(), "VmRSS"), peak = MemoryKb(sim.Pid(), "VmHWM");
    ASSERT_GT(full, 0);
    if (MEASURES_MEMORY) {
        EXPECT_LT(after - full, 2048) << "kB taken by " << MORE << " further pages, from " << full << " kB";
        EXPECT_LT(peak, 64000) << "kB at the peak";
    }
    constexpr auto PAGE = static_cast<std::uint32_t>(PagedMemory::PAGE_SIZE);
    EXPECT_EQ(ReadByte(fd, (FILL + MORE - 1) * PAGE), 0xA5u) << "the last page written is kept";
    EXPECT_EQ(ReadByte(fd, 0), 0x00u) << "the first is long forgotten";
    close(fd);
}

// Out of file descriptors, zirksim says so once and leaves the waiting connections in the listen queue,
// without spinning, until clients leave; then it takes them all.
TEST(ZirksimProcess, OutOfDescriptorsItSaysSoOnceWaitsWithoutSpinningAndAcceptsAgain) {
    Child sim({"--no-control"});
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    rlimit limit{};
    ASSERT_EQ(prlimit(sim.Pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = 16;  // standard streams, the listener and a dozen clients
    ASSERT_EQ(prlimit(sim.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    constexpr int CLIENTS = 40;
    std::vector<int> clients;
    const std::string version = Request(CMD_VERSION);
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = Connect(sim.Address());  // completes in the listen queue, accepted or not
        ASSERT_GE(fd, 0) << i;
        ASSERT_EQ(send(fd, version.data(), version.size(), 0), static_cast<ssize_t>(version.size()));
        clients.push_back(fd);
    }
    ASSERT_TRUE(sim.WaitForLog("cannot accept a connection: Too many open files", 5)) << sim.Log();
    const long before = CpuTicks(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = CpuTicks(sim.Pid());
    ASSERT_GE(before, 0);
    EXPECT_LT(after - before, sysconf(_SC_CLK_TCK) / 4) << "processor ticks in a second of waiting";

    // Each client that has its answer leaves, and frees a descriptor for one that waits.
    int answered = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (answered < CLIENTS && Clock::now() < deadline) {
        std::vector<pollfd> waiting;
        for (const int fd : clients) {
            if (fd >= 0) waiting.push_back({fd, POLLIN, 0});
        }
        if (poll(waiting.data(), waiting.size(), 200) < 0) break;
        for (const pollfd& p : waiting) {
            if (p.revents == 0) continue;
            const auto answer = Response(p.fd);
            EXPECT_TRUE(answer && answer->command == CMD_VERSION);
            close(p.fd);
            *std::find(clients.begin(), clients.end(), p.fd) = -1;
            ++answered;
        }
    }
    for (const int fd : clients) {
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(answered, CLIENTS);
    EXPECT_TRUE(ReadP1(sim.Address()).has_value()) << "a new client is served";
    EXPECT_TRUE(sim.WaitForLog("accepting connections again", 5)) << sim.Log();
    EXPECT_EQ(Occurrences(sim.Log(), "cannot accept"), 1u) << sim.Log();
}

// 500 clients connect at once: every connection fits in the listen queue and is answered, and none needed
// its handshake or its request sent a second time (a dropped connect costs the client a second).
TEST(ZirksimProcess, FiveHundredClientsConnectingAtOnceAreAllServedWithoutARetry) {
    constexpr int CLIENTS = 500;
    if (!zirktest::OpenFilesFor(CLIENTS)) GTEST_SKIP() << "too few descriptors for " << CLIENTS << " clients";
    Child sim({"--no-control"});
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(UNIT_PORT);
    inet_pton(AF_INET, sim.Address().c_str(), &to.sin_addr);

    enum class Step { Connecting, Asked, Answered, Failed };
    struct Client {
        int fd = -1;
        Step step = Step::Connecting;
        std::string answer;
    };
    std::vector<Client> clients(CLIENTS);
    for (Client& c : clients) {
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(c.fd, 0);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
            c.step = Step::Failed;
        }
    }
    const std::string version = Request(CMD_VERSION);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const auto busy = [&] {
        return std::any_of(clients.begin(), clients.end(),
                           [](const Client& c) { return c.step == Step::Connecting || c.step == Step::Asked; });
    };
    while (busy() && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        std::vector<Client*> owners;
        for (Client& c : clients) {
            if (c.step == Step::Connecting || c.step == Step::Asked) {
                fds.push_back({c.fd, static_cast<short>(c.step == Step::Connecting ? POLLOUT : POLLIN), 0});
                owners.push_back(&c);
            }
        }
        if (poll(fds.data(), fds.size(), 200) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Client& c = *owners[i];
            if (fds[i].revents == 0) continue;
            if (c.step == Step::Connecting) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                const bool sent = error == 0 && send(c.fd, version.data(), version.size(), MSG_NOSIGNAL) ==
                                                    static_cast<ssize_t>(version.size());
                c.step = sent ? Step::Asked : Step::Failed;
                continue;
            }
            char buffer[FRAME_SIZE];
            const ssize_t n = recv(c.fd, buffer, FRAME_SIZE - c.answer.size(), 0);
            if (n <= 0) {
                c.step = Step::Failed;
                continue;
            }
            c.answer.append(buffer, static_cast<std::size_t>(n));
            if (c.answer.size() == FRAME_SIZE) c.step = Step::Answered;
        }
    }
    int answered = 0;
    unsigned retransmitted = 0;
    for (Client& c : clients) {
        if (c.step == Step::Answered &&
            DecodeFrame(reinterpret_cast<const std::uint8_t*>(c.answer.data()))->command == CMD_VERSION) {
            ++answered;
        }
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) retransmitted += info.tcpi_total_retrans;
        close(c.fd);
    }
    EXPECT_EQ(answered, CLIENTS);
    EXPECT_EQ(retransmitted, 0u) << "segments sent again: a connect that did not fit in the listen queue";
}

// Clients that send all but the last byte of the longest request and wait: what zirksim holds of their requests
// counts in the same bound as the answers, so that 1500 of them cannot take 145 MB; beyond the bound each holds
// at most its small allowance, the rest waiting in the kernel. A fresh client is served meanwhile, and once the
// requests are finished every one of them is answered.
TEST(ZirksimProcess, HalfSentRequestsAreHeldWithinTheMemoryBound) {
    constexpr int CLIENTS = 1500;
    if (!zirktest::OpenFilesFor(CLIENTS)) GTEST_SKIP() << "too few descriptors for " << CLIENTS << " clients";
    Child sim({"--no-control", "--max-clients", std::to_string(CLIENTS + 10)});
    ASSERT_FALSE(sim.Address().empty()) << sim.Log();
    const long idle = MemoryKb(sim.Pid(), "VmRSS");

    const std::string request = Request(CMD_VERSION, 0, 0, std::string(0xFFFF, 'D'));
    const std::string_view allButLast = std::string_view(request).substr(0, request.size() - 1);
    std::vector<int> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = Connect(sim.Address());
        ASSERT_GE(fd, 0) << i;
        // Sent whole into the kernel's buffers on both sides, whatever zirksim takes of it.
        std::size_t sent = 0;
        for (int tries = 0; tries < 1000 && sent < allButLast.size(); ++tries) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) != 1) continue;
            const ssize_t n = send(fd, allButLast.data() + sent, allButLast.size() - sent, MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        ASSERT_EQ(sent, allButLast.size()) << i;
        clients.push_back(fd);
    }
    // Once zirksim has taken what it may, its size stays.
    long rss = MemoryKb(sim.Pid(), "VmRSS");
    for (int steady = 0, round = 0; steady < 5 && round < 100; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = MemoryKb(sim.Pid(), "VmRSS");
        steady = now == rss ? steady + 1 : 0;
        rss = now;
    }
    const long peak = MemoryKb(sim.Pid(), "VmHWM");
    EXPECT_TRUE(ReadP1(sim.Address()).has_value()) << "a fresh client is served";
    if (MEASURES_MEMORY) {
        constexpr long BOUND_KB = (MAX_TOTAL_HELD + CLIENTS * INPUT_ALLOWANCE) / 1024;
        EXPECT_LT(peak - idle, BOUND_KB + 16384) << "kB at the peak, from " << idle << " kB idle";
    }

    for (const int fd : clients) EXPECT_EQ(send(fd, "D", 1, 0), 1);
    int answered = 0;
    for (const int fd : clients) {
        const auto answer = Response(fd);
        if (answer && answer->command == CMD_VERSION) ++answered;
        close(fd);
    }
    EXPECT_EQ(answered, CLIENTS) << sim.Log().substr(0, 2000);
}

}  // namespace
}  // namespace zirksim
