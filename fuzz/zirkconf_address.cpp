// Zirkconf's dotted-address reader against the C library's inet_addr on the same text (one to four parts,
// decimal, octal or hexadecimal, the last filling the rest), and the dotted text it writes read back.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.hpp"
#include "zirkconf/connection_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::uint32_t parsed = zirkconf::ParseDottedAddress(text);
    const bool blank = text.find_first_of(" \t\n\v\f\r") != std::string::npos;
    if (text.find('\0') == std::string::npos && !blank) {
        FUZZ_CHECK(parsed == inet_addr(text.c_str()));
    } else {
        // The C library stops at a zero and takes anything after a blank; the address box holds neither.
        FUZZ_CHECK(parsed == zirkconf::INVALID_DOTTED_ADDRESS);
    }
    // Any address, written as dotted text, reads back as itself.
    std::uint32_t address = 0;
    std::memcpy(&address, data, size < 4 ? size : 4);
    FUZZ_CHECK(zirkconf::ParseDottedAddress(zirkconf::FormatDottedAddress(address)) == address);
    return 0;
}
