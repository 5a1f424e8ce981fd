// Scripted throughput of Morvik against zirksim, next to a raw client doing the same exchanges on one
// loopback connection: the limit on this machine. Run by hand:
//   build/bench/morvik_throughput/morvik_throughput [commands] [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "zirk_test/loopback_address.hpp"
#include "zirk_test/process.hpp"
#include "zirk_test/zirksim_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Emulator = zirktest::ZirksimProcess;

// Waits for the process, at most `seconds`; a process still running then is killed. True when it exited 0.
bool WaitExit(pid_t pid, double seconds) {
    const int status = zirktest::WaitExit(pid, seconds);
    // zirktest::WaitExit's kill at the limit shows up as death by SIGKILL, so that status is
    // reported as a timeout; a SIGKILL from anywhere else prints the same message.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        std::fprintf(stderr, "process %d did not end within %.0f s; killed\n", static_cast<int>(pid), seconds);
    }
    // Only a normal exit with status 0 counts: a signal, a kill or a nonzero exit gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens a blocking IPv4 connection to the unit port at the given address and gives the descriptor,
// or -1 when connect fails.
int ConnectRaw(const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(zirktest::UNIT_PORT);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    // Each 24-byte request is sent at once instead of being held back by Nagle's algorithm.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval timeout{5, 0};  // a unit that stops answering ends the run instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// N CMD_MEM_READ exchanges of P1, each sent and answered in turn, as the limit.
double RawSeconds(const std::string& address, int n) {
    const int fd = ConnectRaw(address);
    if (fd < 0) return -1;
    // Bytes not named in the initializer, or set below, stay zero.
    std::uint8_t request[24] = {0x5A, 0x49, 0x52, 0x4B};
    request[13] = 0x10;
    request[17] = 0xFF, request[18] = 0xFF, request[19] = 0xD0;
    std::uint8_t response[24];
    const auto start = Clock::now();
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
        ok = send(fd, request, sizeof request, 0) == 24;
        // recv may hand over part of the 24-byte answer, so it loops until the whole answer is in.
        for (std::size_t got = 0; ok && got < sizeof response;) {
            const ssize_t r = recv(fd, response + got, sizeof response - got, 0);
            // EINTR is retried; a close by the peer (0) or the 5 s receive timeout fails the run.
            ok = r > 0 || (r < 0 && errno == EINTR);
            if (r > 0) got += static_cast<std::size_t>(r);
        }
    }
    // Only the exchanges are timed, not the connect.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return ok ? seconds : -1;
}

double MorvikSeconds(const std::string& address, const std::string& script, int n) {
    const int in = open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    // The clock starts before the spawn, so morvik's start-up and its own connect count in its
    // time, unlike the raw client's.
    const auto start = Clock::now();
    const pid_t pid = zirktest::Spawn({MORVIK_PATH, address}, in, "/dev/null", "/dev/null");
    close(in);
    // Generous: a thousand commands a second at the least.
    if (pid < 0 || !WaitExit(pid, 30 + n / 1000)) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Expects raw and morvik to hold the same number of rounds, at least one; main calls it only then.
void Report(int n, const std::vector<double>& raw, const std::vector<double>& morvik) {
    const int rounds = static_cast<int>(raw.size());
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i)
        ratios.push_back(raw[static_cast<std::size_t>(i)] / morvik[static_cast<std::size_t>(i)]);
    // Times are seconds, so the smallest is the best run and the largest the worst.
    const auto [rawBest, rawWorst] = std::minmax_element(raw.begin(), raw.end());
    const auto [morvikBest, morvikWorst] = std::minmax_element(morvik.begin(), morvik.end());
    const auto [ratioLow, ratioHigh] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("commands per run     %d (best of %d rounds; worst after it)\n", n, rounds);
    std::printf("raw client           %10.0f commands/s  (%.3f s)  worst %.0f\n", n / *rawBest, *rawBest,
                n / *rawWorst);
    std::printf("morvik, piped script %10.0f commands/s  (%.3f s)  worst %.0f\n", n / *morvikBest, *morvikBest,
                n / *morvikWorst);
    // rawBest / morvikBest is morvik's rate over the raw rate: raw 0.5 s against morvik 2 s gives
    // 0.25.
    std::printf("ratio morvik / raw   %10.2f  (round by round %.2f to %.2f)\n", *rawBest / *morvikBest, *ratioLow,
                *ratioHigh);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which the check below rejects.
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (n <= 0 || n > 10'000'000 || rounds <= 0 || rounds > 20) {
        std::fprintf(stderr, "usage: morvik_throughput [commands 1..10000000] [rounds 1..20]\n");
        return 2;
    }
    // The process ID in the name keeps runs side by side from sharing one script.
    const std::string script = "/tmp/morvik-bench-" + std::to_string(getpid()) + ".txt";
    {
        // The stream is closed at the end of this block, so the file is complete before morvik
        // reads it.
        std::ofstream out(script);
        for (int i = 0; i < n; ++i) out << "P1\n";
        out << "q\n";
    }
    int status = 1;
    try {
        // One emulator serves every round; a failure to start it is caught below.
        const Emulator sim({"--no-control"});
        std::vector<double> raw, morvik;
        for (int round = 0; round < rounds; ++round) {
            // Morvik runs only after the raw run of the same round succeeded.
            const double r = RawSeconds(sim.Address(), n), m = r < 0 ? -1 : MorvikSeconds(sim.Address(), script, n);
            if (r < 0 || m < 0) {
                std::fprintf(stderr, "a run failed\n");
                // The first failed round ends the loop, and status stays 1 because the rounds are
                // short.
                break;
            }
            raw.push_back(r);
            morvik.push_back(m);
        }
        if (raw.size() == static_cast<std::size_t>(rounds)) {
            Report(n, raw, morvik);
            status = 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // The script is removed on every path, a failed run or an exception included.
    std::remove(script.c_str());
    return status;
}
