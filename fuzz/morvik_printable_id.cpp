// The unit's ID as Morvik prints it, against an escaper written apart: valid printable UTF-8 as it is, every
// byte of anything else (C0, DEL, C1, bytes that form no character) as \xNN; the ID ends at its first zero.
#include <cstdint>
#include <cstdio>
#include <string>

#include "check.hpp"
#include "code_page.hpp"

namespace {

// Decodes one character the strict way (shortest form, no surrogates, at most U+10FFFF); 0 when the bytes at
// `p` form none.
std::size_t Decode(const std::uint8_t* p, std::size_t left, char32_t* code) {
    std::size_t length = 0;
    char32_t c = 0;
    if (p[0] < 0x80) {
        *code = p[0];
        return 1;
    } else if ((p[0] & 0xE0) == 0xC0) {
        length = 2;
        c = p[0] & 0x1Fu;
    } else if ((p[0] & 0xF0) == 0xE0) {
        length = 3;
        c = p[0] & 0x0Fu;
    } else if ((p[0] & 0xF8) == 0xF0) {
        length = 4;
        c = p[0] & 0x07u;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    static constexpr char32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SHORTEST[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return length;
}

std::string Reference(const std::uint8_t* id, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length && id[i] != 0;) {
        char32_t code = 0;
        std::size_t n = Decode(id + i, length - i, &code);
        // A zero byte inside a sequence ends the ID before it, so the sequence is cut there.
        for (std::size_t k = 1; k < n; ++k) {
            if (id[i + k] == 0) n = 0;
        }
        const bool control = n > 0 && (code < 0x20 || (code >= 0x7F && code <= 0x9F));
        if (n == 0 || control) {
            const std::size_t escaped = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < escaped; ++k) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", id[i + k]);
                out += hex;
            }
            i += escaped;
        } else {
            out.append(reinterpret_cast<const char*>(id + i), n);
            i += n;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(morvik::PrintableId(data, size, morvik::Utf8CodePage()) == Reference(data, size));
    return 0;
}
