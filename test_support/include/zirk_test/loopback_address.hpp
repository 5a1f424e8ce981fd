// Where the protocol fixes the port (49154), test processes that run side by side (two ctest runs on one
// machine) each take loopback addresses of their own: 127.x.y.z from the system's random source, another one
// when the address is taken. 127.0.0.* is left to people's own runs.
#pragma once

#include <cstdint>
#include <string>

namespace zirktest {

inline constexpr std::uint16_t UNIT_PORT = 49154;
// Addresses tried before a helper gives up on finding one of its own.
inline constexpr int ADDRESS_ATTEMPTS = 8;

// 127.x.y.z with x and z from 1 to 254: about 16 million addresses, none of them a network or broadcast
// address. Where nothing listens, a connection to it is refused.
std::string RandomLoopbackAddress();

}  // namespace zirktest
