// Scripted throughput of Morvik against zirksim, next to a raw client doing the same exchanges on one
// loopback connection: the limit on this machine. Run by hand:
//   build/bench/morvik_throughput/morvik_throughput [commands] [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* ADDRESS = "127.0.0.45";
using Clock = std::chrono::steady_clock;

pid_t Spawn(std::vector<std::string> argv, const char* in, const char* out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void OnAlarm(int) {}  // only interrupts waitpid

// Waits for the process, at most `seconds`; a process still running then is killed. True when it exited 0.
bool WaitExit(pid_t pid, unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = OnAlarm;  // no SA_RESTART, so the alarm ends the wait
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
    int status = 0;
    pid_t done = waitpid(pid, &status, 0);
    alarm(0);
    if (done != pid) {
        std::fprintf(stderr, "process %d did not end within %u s; killed\n", static_cast<int>(pid), seconds);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ConnectRaw() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(49154);
    inet_pton(AF_INET, ADDRESS, &a.sin_addr);
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const timeval timeout{5, 0};  // a unit that stops answering ends the run instead of hanging it
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// N CMD_MEM_READ exchanges of P1, each sent and answered in turn, as the limit.
double RawSeconds(int n) {
    const int fd = ConnectRaw();
    if (fd < 0) return -1;
    std::uint8_t request[24] = {0x5A, 0x49, 0x52, 0x4B};
    request[13] = 0x10;
    request[17] = 0xFF, request[18] = 0xFF, request[19] = 0xD0;
    std::uint8_t response[24];
    const auto start = Clock::now();
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
        ok = send(fd, request, sizeof request, 0) == 24;
        for (std::size_t got = 0; ok && got < sizeof response;) {
            const ssize_t r = recv(fd, response + got, sizeof response - got, 0);
            ok = r > 0 || (r < 0 && errno == EINTR);
            if (r > 0) got += static_cast<std::size_t>(r);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return ok ? seconds : -1;
}

double MorvikSeconds(const std::string& script, int n) {
    const auto start = Clock::now();
    const pid_t pid = Spawn({MORVIK_PATH, ADDRESS}, script.c_str(), "/dev/null");
    // Generous: a thousand commands a second at the least.
    if (pid < 0 || !WaitExit(pid, 30 + static_cast<unsigned>(n / 1000))) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (n <= 0 || n > 10'000'000 || rounds <= 0 || rounds > 20) {
        std::fprintf(stderr, "usage: morvik_throughput [commands 1..10000000] [rounds 1..20]\n");
        return 2;
    }
    const std::string script = "/tmp/morvik-bench-" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(script);
        for (int i = 0; i < n; ++i) out << "P1\n";
        out << "q\n";
    }
    const pid_t sim = Spawn({ZIRKSIM_PATH, "--address", ADDRESS, "--no-control"}, "/dev/null", "/dev/null");
    const int probe = sim < 0 ? -1 : ConnectRaw();  // waits until the emulator listens
    if (probe < 0) {
        std::fprintf(stderr, "zirksim did not start on %s\n", ADDRESS);
        if (sim > 0) {
            kill(sim, SIGTERM);
            WaitExit(sim, 5);
        }
        std::remove(script.c_str());
        return 1;
    }
    close(probe);

    std::vector<double> raw, morvik;
    for (int round = 0; round < rounds; ++round) {
        const double r = RawSeconds(n), m = r < 0 ? -1 : MorvikSeconds(script, n);
        if (r < 0 || m < 0) {
            std::fprintf(stderr, "a run failed\n");
            break;
        }
        raw.push_back(r);
        morvik.push_back(m);
    }
    kill(sim, SIGTERM);
    WaitExit(sim, 5);
    std::remove(script.c_str());
    if (raw.size() != static_cast<std::size_t>(rounds)) return 1;

    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i)
        ratios.push_back(raw[static_cast<std::size_t>(i)] / morvik[static_cast<std::size_t>(i)]);
    const auto [rawBest, rawWorst] = std::minmax_element(raw.begin(), raw.end());
    const auto [morvikBest, morvikWorst] = std::minmax_element(morvik.begin(), morvik.end());
    const auto [ratioLow, ratioHigh] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("commands per run     %d (best of %d rounds; worst after it)\n", n, rounds);
    std::printf("raw client           %10.0f commands/s  (%.3f s)  worst %.0f\n", n / *rawBest, *rawBest,
                n / *rawWorst);
    std::printf("morvik, piped script %10.0f commands/s  (%.3f s)  worst %.0f\n", n / *morvikBest, *morvikBest,
                n / *morvikWorst);
    std::printf("ratio morvik / raw   %10.2f  (round by round %.2f to %.2f)\n", *rawBest / *morvikBest, *ratioLow,
                *ratioHigh);
    return 0;
}
