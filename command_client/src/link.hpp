// The two transport operations every exchange is built on. The socket transport implements them over TCP;
// tests put an in-memory unit behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.hpp"

namespace morvik {

class FrameLink {
public:
    virtual ~FrameLink() = default;
    // Sends the whole block: STATUS_OK, ERR_TIMEOUT or ERR_SOCKET.
    virtual ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) = 0;
    // Receives exactly `length` bytes: STATUS_OK, ERR_TIMEOUT or ERR_SOCKET.
    virtual ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) = 0;
};

}  // namespace morvik
