/*
 * Converts between a 32-bit network address and its dotted text. Parsing takes one to four parts,
 * each decimal, octal with a leading 0 or hex with 0x. Every part but the last is one byte and the
 * last fills the remaining low bytes. Any text that breaks these rules gives
 * INVALID_DOTTED_ADDRESS.
 */
#include "zirkconf/connection_options.hpp"

#include <cstdio>

namespace zirkconf {

std::string FormatDottedAddress(std::uint32_t networkAddress) {
    const auto o = AddressOctets(networkAddress);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{o[0]}, unsigned{o[1]}, unsigned{o[2]}, unsigned{o[3]});
    return text;
}

namespace {

// One part of a dotted address in C notation; false on anything but digits of its base.
bool ParsePart(std::string_view part, std::uint64_t& value) {
    if (part.empty()) {
        return false;
    }
    unsigned base = 10;
    // "0x" with no digits fails, a lone "0" stays decimal zero, "017" is octal 15, and "08" fails
    // because 8 is not below base 8.
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
        if (part.empty()) {
            return false;
        }
    } else if (part.size() > 1 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    value = 0;
    for (const char c : part) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        if (digit >= base) {
            return false;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) {
            return false;  // stop early: also keeps the arithmetic bounded
        }
    }
    return true;
}

}  // namespace

std::uint32_t ParseDottedAddress(std::string_view text) {
    std::uint64_t parts[4] = {};
    std::size_t count = 0;
    while (true) {
        // A fifth part makes the whole text invalid.
        if (count == 4) {
            return INVALID_DOTTED_ADDRESS;
        }
        const std::size_t dot = text.find('.');
        // With no dot left, substr takes the rest of the text. An empty part, as in "1..2" or a
        // trailing dot, fails in ParsePart.
        if (!ParsePart(text.substr(0, dot), parts[count])) {
            return INVALID_DOTTED_ADDRESS;
        }
        ++count;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    // All parts but the last are one byte each; the last fills the rest.
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) {
            return INVALID_DOTTED_ADDRESS;
        }
        packed |= parts[i] << (24 - 8 * i);
    }
    // With two parts the last may be at most 0xFFFFFF, so "10.1" packs to 0x0A000001. A single
    // part may use all 32 bits.
    const std::uint64_t lastLimit = 0xFFFFFFFFull >> (8 * (count - 1));
    if (parts[count - 1] > lastLimit) {
        return INVALID_DOTTED_ADDRESS;
    }
    packed |= parts[count - 1];
    return NetworkFromPacked(static_cast<std::uint32_t>(packed));
}

}  // namespace zirkconf
