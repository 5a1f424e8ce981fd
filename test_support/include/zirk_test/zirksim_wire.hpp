// A plain client of the command service, for zirksim's tests and its load benchmark: frame a request, read
// one answer. Every wait is bounded.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "unit_model.hpp"
#include "zirk_test/loopback_address.hpp"
#include "zirk_test/socket.hpp"

namespace zirktest {

inline std::string Request(std::uint16_t command, std::uint32_t p1 = 0, std::uint32_t p2 = 0, std::string data = {}) {
    std::uint8_t bytes[zirksim::FRAME_SIZE];
    zirksim::EncodeFrame(zirksim::Frame{command, static_cast<std::uint16_t>(data.size()), p1, p2}, bytes);
    return std::string(reinterpret_cast<char*>(bytes), zirksim::FRAME_SIZE) + data;
}

// Reads one response frame, waiting at most two seconds for each piece.
inline std::optional<zirksim::Frame> Response(int fd) {
    std::uint8_t bytes[zirksim::FRAME_SIZE];
    if (!ReceiveAll(fd, bytes, zirksim::FRAME_SIZE)) return std::nullopt;
    return zirksim::DecodeFrame(bytes);
}

inline bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    char b;
    return poll(&p, 1, 2000) == 1 && recv(fd, &b, 1, 0) == 0;
}

}  // namespace zirktest
