#include <gtest/gtest.h>

#include "zirkconf/connection_options.hpp"

namespace zirkconf {
namespace {

TEST(ConnectionOptions, StartValuesAndByteOrder) {
    const ConnectionOptions options;
    EXPECT_NE(options.autoAddress, 0);
    EXPECT_EQ(AddressOctets(options.deviceAddress), (std::array<std::uint8_t, 4>{192, 168, 0, 10}));
    EXPECT_EQ(FormatDottedAddress(options.subnetMask), "255.255.255.0");
    EXPECT_EQ(PackedFromNetwork(NetworkAddress(10, 0, 0, 5)), 0x0A000005u);
    EXPECT_EQ(NetworkFromPacked(0xC0A8000Au), NetworkAddress(192, 168, 0, 10));
}

TEST(ConnectionOptions, DottedTextBothWays) {
    const struct {
        const char* text;
        std::uint32_t expected;  // network order
    } cases[] = {
        {"192.168.0.10", NetworkAddress(192, 168, 0, 10)},
        {"0.0.0.0", NetworkAddress(0, 0, 0, 0)},
        {"255.255.255.255", INVALID_DOTTED_ADDRESS},
        {"10.0.0.5", NetworkAddress(10, 0, 0, 5)},
        {"0x7f.1", NetworkAddress(127, 0, 0, 1)},  // the classic short and C-number forms
        {"010.1.2.3", NetworkAddress(8, 1, 2, 3)},
        {"127.1", NetworkAddress(127, 0, 0, 1)},
        {"10.1.258", NetworkAddress(10, 1, 1, 2)},
        {"3232235530", NetworkAddress(192, 168, 0, 10)},
        {"abc", INVALID_DOTTED_ADDRESS},
        {"", INVALID_DOTTED_ADDRESS},
        {"1.2.3.4.5", INVALID_DOTTED_ADDRESS},
        {"1.2.3.256", INVALID_DOTTED_ADDRESS},
        {"256.1.1.1", INVALID_DOTTED_ADDRESS},
        {"1..2.3", INVALID_DOTTED_ADDRESS},
        {"1.2.3.", INVALID_DOTTED_ADDRESS},
        {"08.1.1.1", INVALID_DOTTED_ADDRESS},
        {"0x", INVALID_DOTTED_ADDRESS},
        {"4294967296", INVALID_DOTTED_ADDRESS},
        {"99999999999999999999999", INVALID_DOTTED_ADDRESS},
        {"-1.2.3.4", INVALID_DOTTED_ADDRESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDottedAddress(c.text), c.expected) << c.text;
    }
    for (const char* text : {"192.168.0.10", "0.0.0.0", "255.255.255.255", "10.0.0.5", "1.22.133.4"}) {
        EXPECT_EQ(FormatDottedAddress(ParseDottedAddress(text)), text);
    }
}

}  // namespace
}  // namespace zirkconf
