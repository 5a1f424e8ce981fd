#include "socket_transport.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "socket_errors.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "windows_text.hpp"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr int CONNECTION_CLOSED = WSAECONNRESET;
int LastSocketError() {
    return WSAGetLastError();
}
bool IsInterrupted(int) {
    return false;
}
bool IsTimeout(int error) {
    return error == WSAETIMEDOUT;
}
#else
using NativeSocket = int;
constexpr int CONNECTION_CLOSED = ECONNRESET;
int LastSocketError() {
    return errno;
}
bool IsInterrupted(int error) {
    return error == EINTR;
}
bool IsTimeout(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}  // what a call's socket timeout gives
#endif

NativeSocket Native(SocketHandle socket) {
    return static_cast<NativeSocket>(socket);
}

enum class Readiness { Ready, TimedOut, Failed };

// Waits until the socket can be read or written, at most `seconds`; a signal does not stretch the wait.
Readiness WaitFor(SocketHandle socket, bool forWrite, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const long leftMs = left.count() > 0 ? static_cast<long>(left.count()) : 0;
#ifdef _WIN32
        fd_set set;
        FD_ZERO(&set);
        FD_SET(Native(socket), &set);
        // Winsock tells a failed connection attempt in the exception set, never in the write set.
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(Native(socket), &failed);
        timeval timeout{leftMs / 1000, (leftMs % 1000) * 1000};
        const int n =
            select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, forWrite ? &failed : nullptr, &timeout);
#else
        pollfd p{Native(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int n = poll(&p, 1, static_cast<int>(leftMs));
#endif
        if (n > 0) return Readiness::Ready;
        if (n == 0) return Readiness::TimedOut;
        if (!IsInterrupted(LastSocketError())) return Readiness::Failed;
    }
}

bool SetNonBlocking(NativeSocket s, bool nonBlocking) {
#ifdef _WIN32
    u_long mode = nonBlocking ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
#else
    const int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
#endif
}

// Connects without blocking, so that an address that never answers costs `seconds` at most.
bool ConnectWithin(NativeSocket s, const sockaddr_in& address, int seconds) {
    if (!SetNonBlocking(s, true)) return false;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
#ifdef _WIN32
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
#else
        if (errno != EINPROGRESS) return false;
#endif
        if (WaitFor(static_cast<SocketHandle>(s), true, seconds) != Readiness::Ready) return false;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0)
            return false;
    }
    return true;
}

// Once connected, every send and receive is one blocking call whose wait the system bounds by `seconds`: a
// readiness wait of its own before each call would double the system calls of every exchange.
bool BoundEveryCall(NativeSocket s, int seconds) {
#ifdef _WIN32
    const DWORD timeout = static_cast<DWORD>(seconds) * 1000;
#else
    const timeval timeout{seconds, 0};
#endif
    const char* value = reinterpret_cast<const char*>(&timeout);
    return SetNonBlocking(s, false) && setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, value, sizeof timeout) == 0 &&
           setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, value, sizeof timeout) == 0;
}

bool ResolveHost(const char* host, in_addr* out) {
    const unsigned long dotted = inet_addr(host);
    if (dotted != INADDR_NONE) {
        out->s_addr = static_cast<decltype(out->s_addr)>(dotted);
        return true;
    }
#ifdef _WIN32
    // The host text is UTF-8 (the program's arguments are), which the ANSI lookup would misread.
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int error = GetAddrInfoW(windows::Utf8ToWide(host).c_str(), nullptr, &hints, &found);
    const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> answer(found, &FreeAddrInfoW);
#else
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> answer(found, &freeaddrinfo);
#endif
    if (error != 0 || answer == nullptr) return false;
    *out = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
    return true;
}

}  // namespace

SocketLibrary::SocketLibrary() {
#ifdef _WIN32
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;  // a failed start shows up as a failed connection
#endif
}

SocketLibrary::~SocketLibrary() {
#ifdef _WIN32
    if (started_) WSACleanup();
#endif
}

void Socket::Close() {
    if (!IsOpen()) return;
#ifdef _WIN32
    closesocket(Native(Release()));
#else
    close(Native(Release()));
#endif
}

ClientStatus ConnectToUnit(const char* host, Socket* socketOut) {
    if (host == nullptr || socketOut == nullptr) return ERR_INVALID_ARGUMENT;
    // INVALID_SOCKET under Winsock is the same all-ones value as -1 elsewhere.
    Socket owned(static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!owned.IsOpen()) return ERR_SOCKET;
    const NativeSocket s = Native(owned.Handle());
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(UNIT_PORT);
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) != 0) {
        return ERR_SOCKET;
    }
    if (!ResolveHost(host, &address.sin_addr)) return ERR_NOT_FOUND;
    if (!ConnectWithin(s, address, IO_TIMEOUT_SECONDS)) return ERR_NOT_FOUND;
    if (!BoundEveryCall(s, IO_TIMEOUT_SECONDS)) return ERR_SOCKET;
#ifdef __APPLE__
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    *socketOut = std::move(owned);
    return STATUS_OK;
}

TransportResult SendBlock(const Socket& socket, const std::uint8_t* bytes, std::size_t length) {
#if defined(MSG_NOSIGNAL)
    constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed peer is an error to report, not a reason to die
#else
    constexpr int SEND_FLAGS = 0;
#endif
    // Each call waits at most IO_TIMEOUT_SECONDS (see BoundEveryCall); a block taken in parts gets a new wait
    // for every part.
    std::size_t sent = 0;
    while (sent < length) {
        const auto n = send(Native(socket.Handle()), reinterpret_cast<const char*>(bytes + sent),
                            static_cast<int>(length - sent), SEND_FLAGS);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = LastSocketError();
        if (IsInterrupted(error)) continue;
        return {IsTimeout(error) ? ERR_TIMEOUT : ERR_SOCKET, error};
    }
    return {};
}

TransportResult ReceiveBlock(const Socket& socket, std::uint8_t* buffer, std::size_t length) {
    // As in SendBlock: one call per piece, each waiting at most IO_TIMEOUT_SECONDS.
    std::size_t received = 0;
    while (received < length) {
        const auto n = recv(Native(socket.Handle()), reinterpret_cast<char*>(buffer + received),
                            static_cast<int>(length - received), 0);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            continue;
        }
        // The unit closed the connection before the block was complete.
        if (n == 0) return {ERR_SOCKET, CONNECTION_CLOSED};
        const int error = LastSocketError();
        if (IsInterrupted(error)) continue;
        return {IsTimeout(error) ? ERR_TIMEOUT : ERR_SOCKET, error};
    }
    return {};
}

std::string DescribeSocketError(int systemError) {
#ifdef _WIN32
    // The C library knows no socket errors: the words Linux uses for the same failure, else the system's own.
    if (const std::string_view text = WinsockErrorText(systemError); !text.empty()) return std::string(text);
    if (std::string text = windows::SystemMessage(static_cast<unsigned long>(systemError)); !text.empty()) {
        return text;
    }
    return "Windows Sockets error " + std::to_string(systemError);
#else
    return std::strerror(systemError);
#endif
}

}  // namespace morvik
