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

constexpr const char* kAddress = "127.0.0.45";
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

int ConnectRaw() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(49154);
  inet_pton(AF_INET, kAddress, &a.sin_addr);
  for (int attempt = 0; attempt < 300; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
  for (int i = 0; i < n; ++i) {
    if (send(fd, request, sizeof request, 0) != 24) return -1;
    for (std::size_t got = 0; got < sizeof response;) {
      const ssize_t r = recv(fd, response + got, sizeof response - got, 0);
      if (r <= 0) return -1;
      got += static_cast<std::size_t>(r);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  return seconds;
}

double MorvikSeconds(const std::string& script) {
  const auto start = Clock::now();
  const pid_t pid = Spawn({MORVIK_PATH, kAddress}, script.c_str(), "/dev/null");
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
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
  const pid_t sim = Spawn({ZIRKSIM_PATH, "--address", kAddress, "--no-control"}, "/dev/null", "/dev/null");
  const int probe = ConnectRaw();  // waits until the emulator listens
  if (sim < 0 || probe < 0) {
    std::fprintf(stderr, "zirksim did not start on %s\n", kAddress);
    return 1;
  }
  close(probe);

  double raw = 1e9, morvik = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double r = RawSeconds(n), m = MorvikSeconds(script);
    if (r < 0 || m < 0) {
      std::fprintf(stderr, "a run failed\n");
      break;
    }
    raw = std::min(raw, r);
    morvik = std::min(morvik, m);
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  std::remove(script.c_str());
  if (raw >= 1e9 || morvik >= 1e9) return 1;

  std::printf("commands per run     %d (best of %d rounds)\n", n, rounds);
  std::printf("raw client           %10.0f commands/s  (%.3f s)\n", n / raw, raw);
  std::printf("morvik, piped script %10.0f commands/s  (%.3f s)\n", n / morvik, morvik);
  std::printf("ratio morvik / raw   %10.2f\n", raw / morvik);
  return 0;
}
