// The transport's socket calls over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "socket_calls.hpp"
#include "socket_errors.hpp"
#include "socket_transport.hpp"
#include "windows_text.hpp"

namespace morvik {
namespace calls {
namespace {

// INVALID_SOCKET is the same all-ones value as INVALID_SOCKET_HANDLE.
SOCKET Native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

// Winsock keeps the last error per thread, and the next call overwrites it.
int LastSocketError() {
    return WSAGetLastError();
}

// This is always false, so WaitFor and the transfer loops retry nothing and take every failure as
// final.
bool IsInterrupted(int) {
    return false;
}

bool IsTimeout(int error) {
    // A send or receive that outlasts SO_SNDTIMEO or SO_RCVTIMEO fails with WSAETIMEDOUT.
    return error == WSAETIMEDOUT;
}

int ConnectionClosedError() {
    // A receive of 0 bytes sets no error, so ReceiveBlock reports this code for a closed peer.
    return WSAECONNRESET;
}

SocketHandle OpenTcpSocket() {
    // INVALID_SOCKET becomes INVALID_SOCKET_HANDLE, so IsOpen() sees a failed open.
    return static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

void CloseSocket(SocketHandle socket) {
    closesocket(Native(socket));
}

bool SetNoDelay(SocketHandle socket) {
    const int one = 1;
    // Winsock's setsockopt takes its value through a char pointer.
    return setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) == 0;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking) {
    // FIONBIO with 1 makes the socket non-blocking, and with 0 makes it blocking again.
    u_long mode = nonBlocking ? 1 : 0;
    return ioctlsocket(Native(socket), FIONBIO, &mode) == 0;
}

bool SetCallTimeouts(SocketHandle socket, long milliseconds) {
    // Winsock takes the timeout as a DWORD of milliseconds rather than a timeval, so IO_TIMEOUT
    // passes as 5000.
    const DWORD timeout = static_cast<DWORD>(milliseconds);
    const char* value = reinterpret_cast<const char*>(&timeout);
    return setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, value, sizeof timeout) == 0 &&
           setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, value, sizeof timeout) == 0;
}

bool ResolveHost(const char* host, std::uint32_t* address) {
    // A dotted address skips the lookup; inet_addr already gives it in network byte order for
    // sin_addr.
    if (const unsigned long dotted = inet_addr(host); dotted != INADDR_NONE) {
        *address = static_cast<std::uint32_t>(dotted);
        return true;
    }
    // The host text is UTF-8 (the program's arguments are), which the ANSI lookup would misread.
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int error = GetAddrInfoW(windows::Utf8ToWide(host).c_str(), nullptr, &hints, &found);
    // The list is freed on every return, and only its first entry is used.
    const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> answer(found, &FreeAddrInfoW);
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
    // On a non-blocking socket, WSAEWOULDBLOCK means the attempt goes on, and WaitFor then settles
    // it.
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
}

bool ConnectSucceeded(SocketHandle socket) {
    int error = 0;
    int size = sizeof error;
    // Once select has reported the socket, SO_ERROR holds the pending connect's outcome, and 0
    // means success.
    return getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

int WaitOnce(SocketHandle socket, bool forWrite, long milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Native(socket), &set);
    // Winsock tells a failed connection attempt in the exception set, never in the write set.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(Native(socket), &failed);
    // 1500 milliseconds give {1, 500000}.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // Winsock ignores select's first argument. The result counts each set the socket is in, so a
    // write wait may give 2; any count above 0 is Ready, and ConnectSucceeded tells failure from
    // success.
    return select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, forWrite ? &failed : nullptr, &timeout);
}

long SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t length) {
    // The length is narrowed to int, Winsock's size type. A result of SOCKET_ERROR (-1) marks a
    // failure, with WSAGetLastError holding its code.
    return send(Native(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0);
}

long ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t length) {
    // A result of 0 means the peer closed the connection; SOCKET_ERROR means a failure or the
    // socket timeout.
    return recv(Native(socket), reinterpret_cast<char*>(buffer), static_cast<int>(length), 0);
}

}  // namespace calls

// Winsock 2.0 for the owner's lifetime.
SocketLibrary::SocketLibrary() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;  // a failed start shows up as a failed connection
}

SocketLibrary::~SocketLibrary() {
    // Cleanup runs only after a start that succeeded, so the two always pair.
    if (started_) WSACleanup();
}

std::string DescribeSocketError(int systemError) {
    // The C library knows no socket errors: the words Linux uses for the same failure, else the system's own.
    if (const std::string_view text = WinsockErrorText(systemError); !text.empty()) return std::string(text);
    if (std::string text = windows::SystemMessage(static_cast<unsigned long>(systemError)); !text.empty()) {
        return text;
    }
    // When neither the table nor the system has words for the code, the message carries the bare
    // code.
    return "Windows Sockets error " + std::to_string(systemError);
}

}  // namespace morvik
