// What only Windows does differently: Winsock's connection failures and their descriptions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_unit.hpp"
#include "interpreter.hpp"
#include "loopback_address.hpp"
#include "socket_transport.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WindowsSockets, EveryErrorCodeHasATrueDescription) {
    const char* const untrue[] = {"Unknown error", "No error", "The operation completed successfully"};
    std::vector<int> codes;
    for (int code = WSAEINTR; code <= WSAEREMOTE; ++code) codes.push_back(code);
    for (int code : {WSASYSNOTREADY, WSAVERNOTSUPPORTED, WSANOTINITIALISED, WSAEDISCON, WSAHOST_NOT_FOUND, WSATRY_AGAIN,
                     WSANO_RECOVERY, WSANO_DATA}) {
        codes.push_back(code);
    }
    for (int code : codes) {
        const std::string text = DescribeSocketError(code);
        EXPECT_FALSE(text.empty()) << code;
        for (const char* word : untrue) EXPECT_EQ(text.find(word), std::string::npos) << code << ": " << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    }
    EXPECT_EQ(DescribeSocketError(WSAECONNRESET), "Connection reset by peer") << "as Linux says it";
}

// Listens on the unit's port of an address of its own; the first connection gets `greeting`, then the close.
class ClosingPeer {
public:
    explicit ClosingPeer(std::string greeting) {
        for (int attempt = 0; attempt < testing::ADDRESS_ATTEMPTS && listener_ == INVALID_SOCKET; ++attempt) {
            address_ = testing::RandomLoopbackAddress();
            listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(testing::UNIT_PORT);
            inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
            if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0) break;
            closesocket(listener_);
            listener_ = INVALID_SOCKET;
        }
        thread_ = std::thread([this, greeting = std::move(greeting)] {
            const SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            send(s, greeting.data(), static_cast<int>(greeting.size()), 0);
            closesocket(s);
        });
    }
    ~ClosingPeer() {
        closesocket(listener_);  // wakes a pending accept
        thread_.join();
    }
    ClosingPeer(const ClosingPeer&) = delete;
    ClosingPeer& operator=(const ClosingPeer&) = delete;

    bool Listening() const { return listener_ != INVALID_SOCKET; }
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
};

TEST(WindowsSockets, AUnitThatClosesMidFrameIsASocketErrorSaidAsOnLinux) {
    const SocketLibrary library;
    ClosingPeer peer(std::string("ZIRK\0\0\0\0\0\0", 10));
    ASSERT_TRUE(peer.Listening());
    Socket socket;
    ASSERT_EQ(ConnectToUnit(peer.Address().c_str(), &socket), STATUS_OK);
    SocketLink link(std::move(socket));
    FrameBytes got{};
    EXPECT_EQ(link.ReceiveBlock(got.data(), got.size()), ERR_SOCKET);
    WSASetLastError(0);  // later calls overwrite the last error; the link keeps the cause
    testing::ScriptConsole console;
    ReportError(ERR_SOCKET, link.LastSystemError(), console);
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: Connection reset by peer\n");
}

TEST(WindowsSockets, ARefusedConnectionEndsWithoutWaitingForTheTimeout) {
    // Winsock reports the refusal in select's exception set; watching only the write set waits 5 seconds.
    const SocketLibrary library;
    Socket socket;
    const auto start = Clock::now();
    EXPECT_EQ(ConnectToUnit(testing::RandomLoopbackAddress().c_str(), &socket), ERR_NOT_FOUND) << "nothing listens";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(IO_TIMEOUT_SECONDS - 1));
    EXPECT_FALSE(socket.IsOpen());
}

}  // namespace
}  // namespace morvik
