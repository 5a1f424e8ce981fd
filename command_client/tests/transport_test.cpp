#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app.hpp"
#include "fake_unit.hpp"
#include "interpreter.hpp"
#include "loopback.hpp"
#include "socket_transport.hpp"
#include "zirk_test/socket.hpp"

namespace morvik {
namespace {

using testing::LoopbackPeer;
using testing::RandomLoopbackAddress;
using Clock = std::chrono::steady_clock;

// The wait of a connection whose timeout a test waits for: a fraction of the program's own (IO_TIMEOUT, which
// MorvikProcess takes once).
constexpr auto SHORT_WAIT = std::chrono::milliseconds(250);

double Seconds(std::chrono::milliseconds wait) {
    return std::chrono::duration<double>(wait).count();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for the client to close, so that the peer never closes first by accident.
void UntilClosed(int fd) {
    char b[256];
    while (recv(fd, b, sizeof b, 0) > 0) {}
}

Socket Connect(const LoopbackPeer& peer, std::chrono::milliseconds wait = IO_TIMEOUT) {
    Socket s;
    EXPECT_EQ(ConnectToUnit(peer.Address().c_str(), &s, wait), STATUS_OK);
    return s;
}

TEST(Transport, AssemblesABlockThatArrivesInPieces) {
    std::atomic<int> client{-1};
    std::atomic<int> pieces{0};
    LoopbackPeer peer([&](int fd) {
        const FrameBytes frame = EncodeFrame({CMD_VERSION, 0, 0x01020304, 0});
        for (int i = 0; i < 1000 && client < 0; ++i) Sleep(1);  // until the client's end is known, bounded
        for (std::size_t at = 0; at < frame.size(); at += 8) {
            send(fd, frame.data() + at, 8, 0);
            // Each piece is its own arrival: the client has read it before the next is sent.
            if (at + 8 < frame.size() && client >= 0 && zirktest::WaitUntilTaken(fd, client)) ++pieces;
        }
        UntilClosed(fd);
    });
    Socket s = Connect(peer);
    client = static_cast<int>(s.Handle());
    FrameBytes got{};
    EXPECT_EQ(ReceiveBlock(s, got.data(), got.size()).status, STATUS_OK);
    EXPECT_EQ(DecodeFrame(got).param1, 0x01020304u);
    EXPECT_EQ(ReceiveBlock(s, got.data(), 0).status, STATUS_OK) << "length 0 returns at once";
    s.Close();
    EXPECT_EQ(pieces.load(), 2) << "the pieces before the last were not read one by one";
}

TEST(Transport, ASilentUnitTimesOutAfterTheConnectionsWait) {
    LoopbackPeer peer([](int fd) {
        send(fd, "ZIRK", 4, 0);  // a piece, then silence
        UntilClosed(fd);
    });
    Socket s = Connect(peer, SHORT_WAIT);
    FrameBytes got{};
    const auto start = Clock::now();
    EXPECT_EQ(ReceiveBlock(s, got.data(), got.size()).status, ERR_TIMEOUT);
    EXPECT_GE(SecondsSince(start), 0.9 * Seconds(SHORT_WAIT));
    EXPECT_LT(SecondsSince(start), Seconds(SHORT_WAIT) + 2.0);
    s.Close();
}

TEST(Transport, PeerClosingMidFrameIsASocketErrorWithATrueDescription) {
    LoopbackPeer peer([](int fd) { send(fd, "ZIRK\0\0\0\0\0\0", 10, 0); });
    Socket s = Connect(peer);
    FrameBytes got{};
    errno = 0;
    const TransportResult result = ReceiveBlock(s, got.data(), got.size());
    EXPECT_EQ(result.status, ERR_SOCKET);
    testing::ScriptConsole console;
    ReportError(ERR_SOCKET, result.systemError, console);
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: " + std::string(std::strerror(ECONNRESET)) + "\n");
    EXPECT_EQ(console.err.find("Success"), std::string::npos);
    s.Close();
}

// The program reports a failure only after later calls, which may overwrite errno; the link must keep the cause.
TEST(Transport, TheLinkKeepsTheCauseOfItsFailureForTheMessage) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    SocketLink link{Socket(ends[0])};
    {
        const Socket unit(ends[1]);
        ASSERT_EQ(send(static_cast<int>(unit.Handle()), "ZIRK", 4, 0), 4);
    }  // and the unit goes away mid-frame
    FrameBytes got{};
    EXPECT_EQ(link.ReceiveBlock(got.data(), got.size()), ERR_SOCKET);
    errno = EBADF;
    testing::ScriptConsole console;
    ReportError(ERR_SOCKET, link.LastSystemError(), console);
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: " + std::string(std::strerror(ECONNRESET)) + "\n");
}

TEST(Transport, SendingToAClosedPeerIsAnErrorNotSigpipe) {
    LoopbackPeer peer([](int) {});  // accepts and closes at once
    Socket s = Connect(peer);
    const int fd = static_cast<int>(s.Handle());
    ASSERT_TRUE(zirktest::WaitForPeerClose(fd));
    const std::uint8_t block[1024] = {};
    TransportResult result;
    for (int i = 0; i < 50 && result.status == STATUS_OK; ++i) {
        result = SendBlock(s, block, sizeof block);
        zirktest::WaitForReset(fd, 1);  // the closed peer's answer to the data, before the next send
    }
    EXPECT_EQ(result.status, ERR_SOCKET);  // and the process is still alive to see it
    EXPECT_TRUE(result.systemError == EPIPE || result.systemError == ECONNRESET) << std::strerror(result.systemError);
    s.Close();
}

TEST(Transport, SendsALargeBlockWholeToASlowReader) {
    constexpr std::size_t BLOCK_SIZE = 8 << 20;
    std::atomic<std::size_t> received{0};
    std::atomic<unsigned> sum{0};
    LoopbackPeer peer([&](int fd) {
        char b[4096];
        ssize_t n;
        while ((n = recv(fd, b, sizeof b, 0)) > 0) {
            received += static_cast<std::size_t>(n);
            for (ssize_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(b[i]);
            if (received < (1u << 20)) Sleep(1);
        }
    });
    Socket s = Connect(peer);
    std::vector<std::uint8_t> block(BLOCK_SIZE);
    unsigned expected = 0;
    for (std::size_t i = 0; i < BLOCK_SIZE; ++i) expected += block[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(SendBlock(s, block.data(), block.size()).status, STATUS_OK);
    s.Close();
    for (int i = 0; i < 500 && received < BLOCK_SIZE; ++i) Sleep(10);
    EXPECT_EQ(received.load(), BLOCK_SIZE);
    EXPECT_EQ(sum.load(), expected);
}

TEST(Transport, ConnectFailuresLeaveThePlaceUnchanged) {
    Socket s(socket(AF_INET, SOCK_STREAM, 0));  // a socket already in the place
    const SocketHandle held = s.Handle();
    EXPECT_LT(ConnectToUnit(RandomLoopbackAddress().c_str(), &s), 0) << "nothing listens there";
    EXPECT_LT(ConnectToUnit("no-such-host.invalid", &s), 0);
    EXPECT_EQ(s.Handle(), held);
    EXPECT_NE(fcntl(static_cast<int>(held), F_GETFD), -1) << "and still open";
}

TEST(Transport, AConnectionAttemptThatGetsNoAnswerEndsAfterTheWait) {
    // A listener that never accepts, with its queue filled: further attempts get no answer at all.
    LoopbackPeer peer(nullptr, 0);
    std::vector<Socket> fillers;
    for (int i = 0; i < 4; ++i) {
        Socket f;
        if (ConnectToUnit(peer.Address().c_str(), &f, SHORT_WAIT) != STATUS_OK) break;
        fillers.push_back(std::move(f));
    }
    ASSERT_LT(fillers.size(), 4u) << "the queue did not fill";
    Socket s;
    const auto start = Clock::now();
    EXPECT_LT(ConnectToUnit(peer.Address().c_str(), &s, SHORT_WAIT), 0);
    EXPECT_GE(SecondsSince(start), 0.9 * Seconds(SHORT_WAIT));
    EXPECT_LT(SecondsSince(start), Seconds(SHORT_WAIT) + 2.0);
}

}  // namespace
}  // namespace morvik
