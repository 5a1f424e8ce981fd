// The transport's socket calls over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "socket_calls.hpp"
#include "socket_transport.hpp"

namespace morvik {
namespace calls {
namespace {

int Native(SocketHandle socket) {
    return static_cast<int>(socket);
}

}  // namespace

// errno belongs to the last call made, so it must be read straight after the call that failed.
int LastSocketError() {
    return errno;
}

// A signal cut the call short: WaitFor and the transfer loops call again instead of failing.
bool IsInterrupted(int error) {
    return error == EINTR;
}

// What a call's socket timeout gives.
bool IsTimeout(int error) {
    // Both are checked because EAGAIN and EWOULDBLOCK may or may not be one value.
    return error == EAGAIN || error == EWOULDBLOCK;
}

// A receive of 0 bytes sets no errno, so ReceiveBlock reports this code in its place and
// DescribeSocketError has words for a closed peer.
int ConnectionClosedError() {
    return ECONNRESET;
}

SocketHandle OpenTcpSocket() {
    // On failure socket() gives -1, which equals INVALID_SOCKET_HANDLE, so IsOpen() sees it.
    const int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#ifdef __APPLE__
    // No MSG_NOSIGNAL there: the socket itself must not raise SIGPIPE at a closed peer.
    const int one = 1;
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return s;
}

void CloseSocket(SocketHandle socket) {
    close(Native(socket));
}

bool SetNoDelay(SocketHandle socket) {
    const int one = 1;
    return setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking) {
    // The flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(Native(socket), F_GETFL, 0);
    return flags >= 0 && fcntl(Native(socket), F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool SetCallTimeouts(SocketHandle socket, long milliseconds) {
    // Milliseconds are split into seconds and microseconds: 1500 gives {1, 500000}, and
    // IO_TIMEOUT's 5000 gives {5, 0}.
    const timeval timeout{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    return setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
           setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

bool ResolveHost(const char* host, std::uint32_t* address) {
    if (const in_addr_t dotted = inet_addr(host); dotted != INADDR_NONE) {
        *address = dotted;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    // The list is freed on every return, and only its first entry is used.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> answer(found, &freeaddrinfo);
    if (error != 0 || answer == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr.s_addr;
    return true;
}

ConnectStart StartConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (connect(Native(socket), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        return ConnectStart::Connected;
    }
    // On a non-blocking socket, EINPROGRESS means the attempt goes on, and WaitFor then waits for
    // the socket to become writable.
    return errno == EINPROGRESS ? ConnectStart::Pending : ConnectStart::Failed;
}

bool ConnectSucceeded(SocketHandle socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // Once the socket is writable, SO_ERROR holds the outcome of the pending connect.
    return getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

int WaitOnce(SocketHandle socket, bool forWrite, long milliseconds) {
    pollfd p{Native(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    // An error or a hang-up also ends the wait with a count above 0, so ConnectSucceeded tells
    // which outcome it was.
    return poll(&p, 1, static_cast<int>(milliseconds));
}

long SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) {
#if defined(MSG_NOSIGNAL)
    constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed peer is an error to report, not a reason to die
#else
    constexpr int SEND_FLAGS = 0;
#endif
    return static_cast<long>(send(Native(socket), bytes, length, SEND_FLAGS));
}

long ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t length) {
    // A result of 0 means the peer closed the connection; -1 means a failure or the socket
    // timeout, with errno set.
    return static_cast<long>(recv(Native(socket), buffer, length, 0));
}

}  // namespace calls

// Nothing to start or clean up.
SocketLibrary::SocketLibrary() = default;
SocketLibrary::~SocketLibrary() = default;

std::string DescribeSocketError(int systemError) {
    return std::strerror(systemError);
}

}  // namespace morvik
