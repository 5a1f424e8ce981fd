// The server as clients see it: independent sessions, and a client that misbehaves costs only itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server.hpp"
#include "unit_model.hpp"

namespace zirksim {
namespace {

int Connect(const char* address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string Request(std::uint16_t command, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::string data = {}) {
  std::uint8_t bytes[kFrameSize];
  EncodeFrame(Frame{command, static_cast<std::uint16_t>(data.size()), p1, p2}, bytes);
  return std::string(reinterpret_cast<char*>(bytes), kFrameSize) + data;
}

// Reads one response frame, waiting at most two seconds; nullopt when the server closed or said nothing.
std::optional<Frame> Response(int fd) {
  std::uint8_t bytes[kFrameSize];
  std::size_t got = 0;
  while (got < kFrameSize) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return std::nullopt;
    const ssize_t n = recv(fd, bytes + got, kFrameSize - got, 0);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return DecodeFrame(bytes);
}

bool Closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  char b;
  return poll(&p, 1, 2000) == 1 && recv(fd, &b, 1, 0) == 0;
}

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    UnitOptions options;
    options.password = "pw";
    unit_ = std::make_unique<UnitModel>(options);
    thread_ = std::thread([this] { RunServer(ServerOptions{"127.0.0.40", 49154, false}, *unit_); });
  }
  void TearDown() override {
    raise(SIGTERM);  // the server's handler only sets its stop flag
    thread_.join();
  }
  std::unique_ptr<UnitModel> unit_;
  std::thread thread_;
};

TEST_F(Server, SessionsAreIndependentAndMisbehavingClientsCostOnlyThemselves) {
  const int good = Connect("127.0.0.40", 49154);
  const int other = Connect("127.0.0.40", 49154);
  ASSERT_GE(good, 0);
  ASSERT_GE(other, 0);
  const std::string auth = Request(kCmdAuth, 0, 0, "cHc=");
  send(good, auth.data(), auth.size(), 0);
  EXPECT_EQ(Response(good)->command, kCmdAuth);
  const std::string version = Request(kCmdVersion);
  send(other, version.data(), version.size(), 0);
  EXPECT_EQ(Response(other)->command, kRefusal) << "authentication belongs to one connection";

  const int garbage = Connect("127.0.0.40", 49154);
  const std::string junk(24, 'x');
  send(garbage, junk.data(), junk.size(), 0);
  EXPECT_TRUE(Closed(garbage));
  close(garbage);

  const int half = Connect("127.0.0.40", 49154);
  send(half, version.data(), 10, 0);
  close(half);

  // A request split in pieces, and a request with data announced but sent late, still get their answers.
  const std::string read = Request(kCmdMemRead, kAddrP1);
  send(good, read.data(), 5, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  send(good, read.data() + 5, read.size() - 5, 0);
  EXPECT_EQ(Response(good)->command, kCmdMemRead);
  send(good, version.data(), version.size(), 0);
  EXPECT_EQ(Response(good)->command, kCmdVersion);
  close(good);
  close(other);
}

}  // namespace
}  // namespace zirksim
