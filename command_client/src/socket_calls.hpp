// The socket calls whose form differs between POSIX sockets and Winsock, in the terms of socket_transport.hpp.
// socket_transport_posix.cpp or socket_transport_win32.cpp defines them (CMake picks one); the transport's
// logic in socket_transport.cpp is the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "socket_transport.hpp"

namespace morvik::calls {

// The error code the last failed socket call left (errno, or WSAGetLastError()).
int LastSocketError();
// The call was cut short by a signal and may simply be made again.
bool IsInterrupted(int error);
// The wait that BoundEveryCall set ran out.
bool IsTimeout(int error);
// The code to report when the peer closed the connection in the middle of a block.
int ConnectionClosedError();

// A new IPv4 TCP socket; INVALID_SOCKET_HANDLE when none can be had.
SocketHandle OpenTcpSocket();
void CloseSocket(SocketHandle socket);
bool SetNoDelay(SocketHandle socket);
bool SetNonBlocking(SocketHandle socket, bool nonBlocking);
// Every later send and receive waits at most `milliseconds` (SO_SNDTIMEO, SO_RCVTIMEO).
bool SetCallTimeouts(SocketHandle socket, long milliseconds);

// `host` as a dotted IPv4 address or a host name, looked up as IPv4; the address in network byte order.
bool ResolveHost(const char* host, std::uint32_t* address);

enum class ConnectStart { Connected, Pending, Failed };
// Starts a connection to `address` (network byte order) at `port` on a socket that does not block.
ConnectStart StartConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port);
// Whether a pending connection, once the socket can be written, was made (its SO_ERROR is 0).
bool ConnectSucceeded(SocketHandle socket);

// One wait until the socket can be read or written, at most `milliseconds`: above 0 ready, 0 when the time
// ran out, below 0 failed (see LastSocketError).
int WaitOnce(SocketHandle socket, bool forWrite, long milliseconds);

// One send or receive call: the number of bytes moved, 0 when the peer closed (receive), below 0 on failure.
long SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t length);
long ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t length);

}  // namespace morvik::calls
