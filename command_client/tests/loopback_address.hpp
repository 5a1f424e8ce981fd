// The unit's port is fixed, so test processes that run side by side each take loopback addresses of their own.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace morvik::testing {

inline constexpr std::uint16_t UNIT_PORT = 49154;
// Addresses tried before a helper gives up on finding one of its own.
inline constexpr int ADDRESS_ATTEMPTS = 8;

// 127.x.y.z with x from 1 to 254 and z from 1 to 254: about 16 million addresses, none of them a network or
// broadcast address. Where nothing listens, a connection to it is refused.
inline std::string RandomLoopbackAddress() {
    std::random_device source;
    std::uniform_int_distribution<int> outer(1, 254), middle(0, 255);
    const int x = outer(source), y = middle(source), z = outer(source);
    return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

}  // namespace morvik::testing
