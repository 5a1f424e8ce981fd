// TCP transport to the unit's command service, over the platform's sockets (POSIX, or Winsock on Windows: see
// socket_calls.hpp). Every wait is bounded, by IO_TIMEOUT unless the connection was made with another wait. A
// failure comes back with the system's error code of the call that failed, because errno (or Winsock's last
// error) is overwritten by whatever call comes next.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "link.hpp"

namespace morvik {

inline constexpr std::uint16_t UNIT_PORT = 49154;
// How long the program lets a connection attempt, a send or a receive wait before the unit counts as gone.
inline constexpr std::chrono::milliseconds IO_TIMEOUT = std::chrono::seconds(5);

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Winsock (interface 2.0) is started for the owner's lifetime and cleaned up at its end; elsewhere there is
// nothing to start. Sockets must be closed before their library's owner ends.
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

private:
    [[maybe_unused]] bool started_ = false;  // only Winsock has anything to clean up
};

// Owns one socket and closes it once, at the owner's end or at Close().
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.Release();
        }
        return *this;
    }
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketHandle Handle() const { return handle_; }
    bool IsOpen() const { return handle_ != INVALID_SOCKET_HANDLE; }
    // For when the peer must see the close before the owner ends.
    void Close();

private:
    SocketHandle Release() {
        const SocketHandle handle = handle_;
        handle_ = INVALID_SOCKET_HANDLE;
        return handle;
    }

    SocketHandle handle_ = INVALID_SOCKET_HANDLE;
};

// The outcome of a transfer: its status and, when a socket call failed, that call's error code.
struct TransportResult {
    ClientStatus status = STATUS_OK;
    int systemError = 0;  // errno, or WSAGetLastError() under _WIN32; 0 when no call failed
};

// Connects to `host` (dotted IPv4 address or host name) at UNIT_PORT with TCP_NODELAY, the attempt bounded by
// `wait`, as is every later send and receive on the connection. On success `*socket` owns the connection; on
// failure it is left unchanged.
ClientStatus ConnectToUnit(const char* host, Socket* socket, std::chrono::milliseconds wait = IO_TIMEOUT);

TransportResult SendBlock(const Socket& socket, const std::uint8_t* bytes, std::size_t length);
TransportResult ReceiveBlock(const Socket& socket, std::uint8_t* buffer, std::size_t length);

// The description of a socket error code: on Linux the standard library's, as its error printer would write
// it; on Windows the same words for the same failure (see WinsockErrorText), else the system's message.
std::string DescribeSocketError(int systemError);

// The connection as the operations see it. It owns the socket and keeps the cause of the last failure for
// the message that ends the program.
class SocketLink final : public FrameLink {
public:
    explicit SocketLink(Socket socket) : socket_(std::move(socket)) {}
    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        return Keep(morvik::SendBlock(socket_, bytes, length));
    }
    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        return Keep(morvik::ReceiveBlock(socket_, buffer, length));
    }
    // The error code of the last socket call that failed; 0 while none has.
    int LastSystemError() const { return lastSystemError_; }

private:
    ClientStatus Keep(const TransportResult& result) {
        if (result.status != STATUS_OK) lastSystemError_ = result.systemError;
        return result.status;
    }

    Socket socket_;
    int lastSystemError_ = 0;
};

}  // namespace morvik
