// TCP transport to the unit's command service, over the platform's sockets (POSIX, or Winsock under _WIN32).
// Every wait is bounded by IO_TIMEOUT_SECONDS; on failure errno describes the cause, so that the
// socket-error message printed afterwards tells the truth.
#pragma once

#include <cstdint>

#include "link.hpp"

namespace morvik {

inline constexpr std::uint16_t UNIT_PORT = 49154;
inline constexpr int IO_TIMEOUT_SECONDS = 5;

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// Winsock needs start-up (interface 2.0) and clean-up; elsewhere these do nothing.
void StartSocketLibrary();
void StopSocketLibrary();

// Connects to `host` (dotted IPv4 address or host name) at UNIT_PORT with TCP_NODELAY, the attempt bounded by
// IO_TIMEOUT_SECONDS. On success stores the socket in `*socket`; on failure leaves it unchanged.
ClientStatus ConnectToUnit(const char* host, SocketHandle* socket);

ClientStatus SendBlock(SocketHandle socket, const std::uint8_t* bytes, std::size_t length);
ClientStatus ReceiveBlock(SocketHandle socket, std::uint8_t* buffer, std::size_t length);
void CloseSocket(SocketHandle socket);

class SocketLink final : public FrameLink {
public:
    explicit SocketLink(SocketHandle socket) : socket_(socket) {}
    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        return morvik::SendBlock(socket_, bytes, length);
    }
    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        return morvik::ReceiveBlock(socket_, buffer, length);
    }

private:
    SocketHandle socket_;
};

}  // namespace morvik
