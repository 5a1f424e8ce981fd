#include "socket_transport.hpp"

#include "socket_calls.hpp"

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

enum class Readiness { Ready, TimedOut, Failed };

// Waits until the socket can be read or written, at most `wait`; a signal does not stretch the wait.
Readiness WaitFor(SocketHandle socket, bool forWrite, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const long leftMs = left.count() > 0 ? static_cast<long>(left.count()) : 0;
        const int n = calls::WaitOnce(socket, forWrite, leftMs);
        if (n > 0) return Readiness::Ready;
        if (n == 0) return Readiness::TimedOut;
        if (!calls::IsInterrupted(calls::LastSocketError())) return Readiness::Failed;
    }
}

// Connects without blocking, so that an address that never answers costs `wait` at most.
bool ConnectWithin(SocketHandle s, std::uint32_t address, std::chrono::milliseconds wait) {
    if (!calls::SetNonBlocking(s, true)) return false;
    switch (calls::StartConnect(s, address, UNIT_PORT)) {
        case calls::ConnectStart::Connected: return true;
        case calls::ConnectStart::Failed: return false;
        case calls::ConnectStart::Pending: break;
    }
    return WaitFor(s, true, wait) == Readiness::Ready && calls::ConnectSucceeded(s);
}

// Once connected, every send and receive is one blocking call whose wait the system bounds by `wait`: a
// readiness wait of its own before each call would double the system calls of every exchange.
bool BoundEveryCall(SocketHandle s, std::chrono::milliseconds wait) {
    return calls::SetNonBlocking(s, false) && calls::SetCallTimeouts(s, static_cast<long>(wait.count()));
}

}  // namespace

ClientStatus ConnectToUnit(const char* host, Socket* socketOut, std::chrono::milliseconds wait) {
    if (host == nullptr || socketOut == nullptr) return ERR_INVALID_ARGUMENT;
    Socket owned(calls::OpenTcpSocket());
    if (!owned.IsOpen()) return ERR_SOCKET;
    const SocketHandle s = owned.Handle();
    if (!calls::SetNoDelay(s)) return ERR_SOCKET;
    std::uint32_t address = 0;
    if (!calls::ResolveHost(host, &address)) return ERR_NOT_FOUND;
    if (!ConnectWithin(s, address, wait)) return ERR_NOT_FOUND;
    if (!BoundEveryCall(s, wait)) return ERR_SOCKET;
    *socketOut = std::move(owned);
    return STATUS_OK;
}

TransportResult SendBlock(const Socket& socket, const std::uint8_t* bytes, std::size_t length) {
    // Each call waits at most the connection's wait (see BoundEveryCall); a block taken in parts gets a new wait
    // for every part.
    std::size_t sent = 0;
    while (sent < length) {
        const long n = calls::SendSome(socket.Handle(), bytes + sent, length - sent);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = calls::LastSocketError();
        if (calls::IsInterrupted(error)) continue;
        return {calls::IsTimeout(error) ? ERR_TIMEOUT : ERR_SOCKET, error};
    }
    return {};
}

TransportResult ReceiveBlock(const Socket& socket, std::uint8_t* buffer, std::size_t length) {
    // As in SendBlock: one call per piece, each waiting at most the connection's wait.
    std::size_t received = 0;
    while (received < length) {
        const long n = calls::ReceiveSome(socket.Handle(), buffer + received, length - received);
        if (n > 0) {
            received += static_cast<std::size_t>(n);
            continue;
        }
        // The unit closed the connection before the block was complete.
        if (n == 0) return {ERR_SOCKET, calls::ConnectionClosedError()};
        const int error = calls::LastSocketError();
        if (calls::IsInterrupted(error)) continue;
        return {calls::IsTimeout(error) ? ERR_TIMEOUT : ERR_SOCKET, error};
    }
    return {};
}

void Socket::Close() {
    if (IsOpen()) calls::CloseSocket(Release());
}

}  // namespace morvik
