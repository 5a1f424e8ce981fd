// A plain client of the command service for zirksim's tests: connect, frame a request, read one answer.
// Every wait is bounded.
//
// The service's port is fixed, so test processes that run side by side (two ctest runs on one machine) each
// serve on loopback addresses of their own: 127.x.y.z drawn from the system's random source, another one when
// the server finds the address taken. 127.0.0.* is left to people's own runs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "unit_model.hpp"

namespace zirksim {

inline constexpr std::uint16_t UNIT_PORT = 49154;
// Addresses tried before a test gives up on finding one of its own.
inline constexpr int ADDRESS_ATTEMPTS = 8;

// 127.x.y.z with x from 1 to 254 and z from 1 to 254: about 16 million addresses, none of them a network or
// broadcast address.
inline std::string RandomLoopbackAddress() {
    std::random_device source;
    std::uniform_int_distribution<int> outer(1, 254), middle(0, 255);
    const int x = outer(source), y = middle(source), z = outer(source);
    return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

// Retries for two seconds, while the server may still be starting. A connect that the server's full listen
// queue leaves unanswered counts within the two seconds too, instead of waiting for the system's own retries.
inline int Connect(const std::string& address, std::uint16_t port = UNIT_PORT) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int attempt = 0; attempt < 200 && std::chrono::steady_clock::now() < deadline; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (!connected && errno == EINPROGRESS) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) == 1 &&
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        if (connected) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

inline std::string Request(std::uint16_t command, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::string data = {}) {
    std::uint8_t bytes[FRAME_SIZE];
    EncodeFrame(Frame{command, static_cast<std::uint16_t>(data.size()), p1, p2}, bytes);
    return std::string(reinterpret_cast<char*>(bytes), FRAME_SIZE) + data;
}

// Reads exactly `size` bytes, waiting at most `waitMs` for each piece; false when the server closed or said
// nothing in time.
inline bool ReceiveAll(int fd, void* buffer, std::size_t size, int waitMs = 2000) {
    auto* bytes = static_cast<char*>(buffer);
    for (std::size_t got = 0; got < size;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        const ssize_t n = recv(fd, bytes + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one response frame, waiting at most two seconds for each piece.
inline std::optional<Frame> Response(int fd) {
    std::uint8_t bytes[FRAME_SIZE];
    if (!ReceiveAll(fd, bytes, FRAME_SIZE)) return std::nullopt;
    return DecodeFrame(bytes);
}

inline bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    char b;
    return poll(&p, 1, 2000) == 1 && recv(fd, &b, 1, 0) == 0;
}

}  // namespace zirksim
