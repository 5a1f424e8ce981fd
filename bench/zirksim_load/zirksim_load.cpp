// zirksim under load, measured from outside. Run by hand:
//   build/bench/zirksim_load/zirksim_load memory [addresses]    one client writes to that many addresses, each
//                                                              in a page of its own (default ten million);
//                                                              zirksim's resident size as it goes
//   build/bench/zirksim_load/zirksim_load burst [clients] [rounds]  that many clients connect at once and each
//                                                              asks for the version (default 500, 5 rounds)
//   build/bench/zirksim_load/zirksim_load stuck [clients] [requests]  with the longest ID, that many clients each
//                                                              ask for it that many times and never read
//                                                              (default 1000, 64); how long a fresh client
//                                                              waits, and zirksim's resident size, while they
//                                                              fill up, once they are stuck and after they left
//   build/bench/zirksim_load/zirksim_load half [clients]        that many clients each send all but the last byte
//                                                              of the longest request and wait (default 4000);
//                                                              zirksim's resident size against its bound, how long
//                                                              a fresh client waits, and whether all are answered
//                                                              once they finish their requests
// zirksim runs on a loopback address of its own, as in the tests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "paged_memory.hpp"
#include "server.hpp"
#include "unit_model.hpp"
#include "zirk_test/process.hpp"
#include "zirk_test/zirksim_process.hpp"
#include "zirk_test/zirksim_wire.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zirksim;
using zirktest::Connect;
using zirktest::ReceiveAll;
using zirktest::Request;
using zirktest::Response;
using zirktest::UNIT_PORT;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Resident size of the process in MB: now (VmRSS) and at its peak (VmHWM).
std::pair<double, double> Resident(pid_t pid) {
    std::istringstream status(zirktest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    double now = -1, peak = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::stod(line.substr(6)) / 1000;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1000;
    }
    return {now, peak};
}

// zirksim on an address of its own, as in the tests; ended with SIGTERM.
using Sim = zirktest::ZirksimProcess;

int Memory(long addresses) {
    Sim sim({"--no-control"});
    const int fd = Connect(sim.Address());
    if (fd < 0) return std::fprintf(stderr, "no connection\n"), 1;
    std::printf("zirksim at the start: %.1f MB resident\n", Resident(sim.Pid()).first);
    constexpr long BATCH = 1024;
    std::string requests, answers(BATCH * FRAME_SIZE, '\0');
    const auto start = Clock::now();
    long answered = 0, nextReport = 1'000'000;
    for (long done = 0; done < addresses;) {
        const long count = std::min(BATCH, addresses - done);
        requests.clear();
        for (long k = 0; k < count; ++k) {
            // 257 apart: every address in a page of its own, ten million of them below 2^32.
            requests += Request(CMD_MEM_WRITE, static_cast<std::uint32_t>((done + k) * 257), 0xFF00A5);
        }
        if (send(fd, requests.data(), requests.size(), 0) != static_cast<ssize_t>(requests.size()) ||
            !ReceiveAll(fd, answers.data(), static_cast<std::size_t>(count) * FRAME_SIZE, 5000)) {
            std::fprintf(stderr, "the exchange broke off after %ld writes\n", done);
            break;
        }
        for (long k = 0; k < count; ++k) {
            const auto answer = DecodeFrame(reinterpret_cast<const std::uint8_t*>(answers.data()) + k * FRAME_SIZE);
            if (answer && answer->command == CMD_MEM_WRITE) ++answered;
        }
        done += count;
        if (done >= nextReport || done == addresses) {
            nextReport += 1'000'000;
            const auto [now, peak] = Resident(sim.Pid());
            std::printf("%9ld addresses written in %5.1f s: %.1f MB resident, peak %.1f MB\n", done, Seconds(start),
                        now, peak);
            std::fflush(stdout);
        }
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto [now, peak] = Resident(sim.Pid());
    std::printf("writes answered as writes: %ld of %ld\nafter the client left: %.1f MB resident, peak %.1f MB\n",
                answered, addresses, now, peak);
    return answered == addresses ? 0 : 1;
}

// One round: every client connects at once, sends the version request as soon as it is connected and waits for
// its answer. Gives the time until the last answer and each client's own wait, and counts segments sent again.
struct Round {
    double all = -1;
    double slowest = 0;
    int answered = 0;
    unsigned retransmitted = 0;
};

Round Burst(const std::string& address, int clients) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(UNIT_PORT);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    struct Client {
        int fd = -1;
        int step = 0;  // 0 connecting, 1 asked, 2 answered, 3 failed
        std::size_t got = 0;
        Clock::time_point start;
    };
    std::vector<Client> all(static_cast<std::size_t>(clients));
    Round round;
    const std::string version = Request(CMD_VERSION);
    const auto start = Clock::now();
    for (Client& c : all) {
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        c.start = Clock::now();
        if (c.fd < 0 || (connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            c.step = 3;
        }
    }
    const auto deadline = start + std::chrono::seconds(60);
    for (int pending = clients; pending > 0 && Clock::now() < deadline;) {
        std::vector<pollfd> fds;
        std::vector<Client*> owners;
        for (Client& c : all) {
            if (c.step < 2) {
                fds.push_back({c.fd, static_cast<short>(c.step == 0 ? POLLOUT : POLLIN), 0});
                owners.push_back(&c);
            }
        }
        pending = static_cast<int>(fds.size());
        if (pending == 0 || poll(fds.data(), fds.size(), 100) < 0) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Client& c = *owners[i];
            if (fds[i].revents == 0) continue;
            if (c.step == 0) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                c.step = error == 0 && send(c.fd, version.data(), version.size(), MSG_NOSIGNAL) == 24 ? 1 : 3;
                continue;
            }
            char buffer[FRAME_SIZE];
            const ssize_t n = recv(c.fd, buffer, FRAME_SIZE - c.got, 0);
            if (n <= 0) {
                c.step = 3;
                continue;
            }
            c.got += static_cast<std::size_t>(n);
            if (c.got == FRAME_SIZE) {
                c.step = 2;
                ++round.answered;
                round.slowest = std::max(round.slowest, Seconds(c.start));
            }
        }
    }
    round.all = Seconds(start);
    for (Client& c : all) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (c.fd >= 0 && getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
            round.retransmitted += info.tcpi_total_retrans;
        }
        if (c.fd >= 0) close(c.fd);
    }
    return round;
}

int Bursts(int clients, int rounds) {
    zirktest::OpenFilesFor(clients);  // as far as it goes: connects beyond it fail and count as not answered
    Sim sim({"--no-control"});
    int status = 0;
    for (int r = 0; r < rounds; ++r) {
        const Round round = Burst(sim.Address(), clients);
        std::printf(
            "round %d: %d of %d answered, the last after %.1f ms; slowest client %.1f ms; "
            "segments sent again %u\n",
            r + 1, round.answered, clients, round.all * 1000, round.slowest * 1000, round.retransmitted);
        if (round.answered != clients) status = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the closed connections leave zirksim
    }
    return status;
}

}  // namespace

// How long a fresh client waits for the answer to its first request, from its connect on; -1 when it gets none.
double FreshWait(const std::string& address) {
    const auto start = Clock::now();
    const int fd = Connect(address);
    if (fd < 0) return -1;
    const std::string version = Request(CMD_VERSION);
    const bool answered =
        send(fd, version.data(), version.size(), 0) == static_cast<ssize_t>(version.size()) && Response(fd).has_value();
    const double waited = Seconds(start);
    close(fd);
    return answered ? waited : -1;
}

// The longest of `count` fresh clients' waits, one after the other, in ms; -1 when one got no answer.
double LongestFreshWait(const std::string& address, int count) {
    double longest = 0;
    for (int i = 0; i < count; ++i) {
        const double waited = FreshWait(address);
        if (waited < 0) return -1;
        longest = std::max(longest, waited * 1000);
    }
    return longest;
}

// Waits until the resident size stays within 1 MB for a second, at most `seconds`; gives it in MB.
double SettledResident(const Sim& sim, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    double last = Resident(sim.Pid()).first;
    auto stableSince = Clock::now();
    while (Clock::now() < deadline && Clock::now() - stableSince < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = Resident(sim.Pid()).first;
        if (std::abs(now - last) > 1.0) stableSince = Clock::now();
        last = now;
    }
    return last;
}

int Stuck(int clients, int requests) {
    if (!zirktest::OpenFilesFor(clients))
        return std::fprintf(stderr, "too few descriptors for %d clients\n", clients), 1;
    Sim sim({"--no-control", "--id", std::string(0xFFFF, 'I')});
    constexpr int SAMPLES = 20;
    const double idleWait = LongestFreshWait(sim.Address(), SAMPLES);
    std::printf("idle: %.1f MB resident; a fresh client answered within %.2f ms (longest of %d)\n",
                Resident(sim.Pid()).first, idleWait, SAMPLES);

    std::string asks;
    for (int i = 0; i < requests; ++i) asks += Request(CMD_ID_READ);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(UNIT_PORT);
    inet_pton(AF_INET, sim.Address().c_str(), &to.sin_addr);
    std::vector<int> stuck;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive window, set before the connect, as a client that stopped reading has: the answers
        // pile up in zirksim rather than in this machine's socket buffers (a gigabyte of them otherwise).
        const int window = 65536;
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            send(fd, asks.data(), asks.size(), MSG_DONTWAIT) != static_cast<ssize_t>(asks.size())) {
            std::fprintf(stderr, "stuck client %d: %s\n", i, std::strerror(errno));
            if (fd >= 0) close(fd);
            break;
        }
        stuck.push_back(fd);
    }
    std::printf("%zu clients connected, each asking %d times for %zu bytes and reading nothing, in %.1f s\n",
                stuck.size(), requests, FRAME_SIZE + 0xFFFF, Seconds(start));
    const double fillingWait = LongestFreshWait(sim.Address(), SAMPLES);
    std::printf("while they fill up: a fresh client answered within %.2f ms (longest of %d); %.1f MB resident\n",
                fillingWait, SAMPLES, Resident(sim.Pid()).first);
    const double held = SettledResident(sim, 30);
    const double stuckWait = LongestFreshWait(sim.Address(), SAMPLES);
    std::printf("stuck: %.1f MB resident (peak %.1f MB); a fresh client answered within %.2f ms (longest of %d)\n",
                held, Resident(sim.Pid()).second, stuckWait, SAMPLES);

    for (const int fd : stuck) close(fd);
    const double after = SettledResident(sim, 30);
    const double afterWait = LongestFreshWait(sim.Address(), SAMPLES);
    std::printf("after they left: %.1f MB resident; a fresh client answered within %.2f ms (longest of %d)\n", after,
                afterWait, SAMPLES);
    const bool allAnswered = idleWait >= 0 && fillingWait >= 0 && stuckWait >= 0 && afterWait >= 0;
    return allAnswered && static_cast<int>(stuck.size()) == clients ? 0 : 1;
}

int Half(int clients) {
    if (!zirktest::OpenFilesFor(clients))
        return std::fprintf(stderr, "too few descriptors for %d clients\n", clients), 1;
    Sim sim({"--no-control", "--max-clients", std::to_string(clients + 16)});
    constexpr int SAMPLES = 20;
    const double idle = Resident(sim.Pid()).first;
    std::printf("idle: %.1f MB resident; bound %zu MiB of answers and unfinished requests, %zu bytes each beyond it\n",
                idle, MAX_TOTAL_HELD >> 20, INPUT_ALLOWANCE);

    const std::string request = Request(CMD_VERSION, 0, 0, std::string(0xFFFF, 'D'));
    const std::size_t part = request.size() - 1;
    std::vector<int> held;
    for (int i = 0; i < clients; ++i) {
        const int fd = Connect(sim.Address());
        if (fd < 0) {
            std::fprintf(stderr, "client %d: no connection\n", i);
            break;
        }
        held.push_back(fd);
    }
    // What the connections cost by themselves, which the bound does not cover.
    const double connected = SettledResident(sim, 30);
    std::printf("%zu clients connected: %.1f MB resident\n", held.size(), connected);
    const auto start = Clock::now();
    std::size_t sending = 0;
    for (const int fd : held) {
        std::size_t sent = 0;
        for (int tries = 0; tries < 1000 && sent < part; ++tries) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) != 1) continue;
            const ssize_t n = send(fd, request.data() + sent, part - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if (sent == part) ++sending;
    }
    std::printf("%zu clients each sent %zu of %zu bytes of a request, in %.1f s\n", sending, part, request.size(),
                Seconds(start));
    const double settled = SettledResident(sim, 30);
    const double peak = Resident(sim.Pid()).second;
    const double wait = LongestFreshWait(sim.Address(), SAMPLES);
    const double bound = static_cast<double>(MAX_TOTAL_HELD + held.size() * INPUT_ALLOWANCE) / 1e6;
    std::printf(
        "held: %.1f MB resident (peak %.1f MB), %.1f MB above the connections' own; the bound with every "
        "allowance: %.1f MB, ratio %.2f; a fresh client answered within %.2f ms (longest of %d)\n",
        settled, peak, peak - connected, bound, (peak - connected) / bound, wait, SAMPLES);

    const auto finish = Clock::now();
    for (const int fd : held) send(fd, request.data() + part, 1, MSG_NOSIGNAL);
    std::size_t answered = 0;
    for (const int fd : held) {
        const auto answer = Response(fd);
        if (answer && answer->command == CMD_VERSION) ++answered;
        close(fd);
    }
    std::printf("finished: %zu of %zu answered in %.1f s; %.1f MB resident after they left\n", answered, held.size(),
                Seconds(finish), SettledResident(sim, 30));
    return answered == held.size() && sending == held.size() && static_cast<int>(held.size()) == clients && wait >= 0
               ? 0
               : 1;
}

int main(int argc, char** argv) try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "memory") {
        const long addresses = argc > 2 ? std::atol(argv[2]) : 10'000'000;
        if (addresses > 0 && addresses <= 16'000'000) return Memory(addresses);
    } else if (mode == "burst") {
        const int clients = argc > 2 ? std::atoi(argv[2]) : 500;
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
        if (clients > 0 && clients <= 20000 && rounds > 0 && rounds <= 100) return Bursts(clients, rounds);
    } else if (mode == "stuck") {
        const int clients = argc > 2 ? std::atoi(argv[2]) : 1000;
        const int requests = argc > 3 ? std::atoi(argv[3]) : 64;
        if (clients > 0 && clients <= 1020 && requests > 0 && requests <= 1000) return Stuck(clients, requests);
    } else if (mode == "half") {
        const int clients = argc > 2 ? std::atoi(argv[2]) : 4000;
        if (clients > 0 && clients <= 20000) return Half(clients);
    }
    std::fprintf(stderr,
                 "usage: zirksim_load memory [addresses 1..16000000]\n"
                 "       zirksim_load burst [clients 1..20000] [rounds 1..100]\n"
                 "       zirksim_load stuck [clients 1..1020] [requests 1..1000]\n"
                 "       zirksim_load half [clients 1..20000]\n");
    return 2;
} catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
}
