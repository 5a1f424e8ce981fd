// How the unit is reached during a transfer: an automatic (DHCP) temporary address or a fixed one.
//
// Addresses are 32-bit values in network byte order: the four octets in dotted order, first octet
// first in memory, as the standard dotted-address conversion returns them. Helpers here convert
// between that form, octets and dotted text without any platform socket library.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace zirkconf {

// The address whose octets in memory order are a.b.c.d.
constexpr std::uint32_t NetworkAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{a, b, c, d});
}

constexpr std::array<std::uint8_t, 4> AddressOctets(std::uint32_t networkAddress) {
    return std::bit_cast<std::array<std::uint8_t, 4>>(networkAddress);
}

// The packed form (first octet in the most significant byte), as an IP address control uses it.
constexpr std::uint32_t PackedFromNetwork(std::uint32_t networkAddress) {
    const auto o = AddressOctets(networkAddress);
    return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) | o[3];
}

constexpr std::uint32_t NetworkFromPacked(std::uint32_t packed) {
    return NetworkAddress(static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
                          static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed));
}

// Dotted decimal text, e.g. "192.168.0.10".
std::string FormatDottedAddress(std::uint32_t networkAddress);

// The standard dotted-address conversion: one to four parts, each decimal, octal (leading 0) or
// hexadecimal (leading 0x); the last part fills the remaining bytes. Anything else, including an
// empty text, gives the failure value 0xFFFFFFFF (255.255.255.255).
std::uint32_t ParseDottedAddress(std::string_view text);

inline constexpr std::uint32_t INVALID_DOTTED_ADDRESS = 0xFFFFFFFFu;

struct ConnectionOptions {
    std::int32_t autoAddress = 1;  // non-zero: the unit obtains its address from DHCP
    std::uint32_t deviceAddress = NetworkAddress(192, 168, 0, 10);
    std::uint32_t subnetMask = NetworkAddress(255, 255, 255, 0);  // stored and shown only, never sent

    friend bool operator==(const ConnectionOptions&, const ConnectionOptions&) = default;
};

}  // namespace zirkconf
