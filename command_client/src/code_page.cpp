/*
 * Converts text between UTF-8 and a code page and makes the unit's ID printable. The built-in
 * UTF-8 decoder serves two walks. FromUtf8 decodes its input with that decoder and hands each
 * non-ASCII character to the target page's Encode. PrintableId decodes the ID, up to its first
 * zero byte, with the given page and writes it back as UTF-8. The Utf8 instance is a
 * function-local static, built on first call.
 */
#include "code_page.hpp"

#include <cstdio>

namespace morvik {
namespace {

class Utf8 : public CodePage {
public:
    std::size_t Decode(std::string_view bytes, char32_t* character) const override {
        const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
        const std::uint8_t lead = byte(0);
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;  // the range of the second byte; the others are always 80..BF
        char32_t code = 0;
        if (lead < 0x80) {
            *character = lead;
            return 1;
        }
        // C0 and C1 would only give overlong two-byte forms, and F5..FF and bare trail bytes begin
        // nothing, so each of these returns 0.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            // Narrowing the second byte keeps out overlong forms (E0, F0), surrogates (ED: ED A0
            // 80 would be U+D800, refused since A0 > 9F) and code points above U+10FFFF (F4).
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        // The length check comes first, so byte(1) and the loop never read past `bytes`.
        if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
        for (std::size_t i = 1; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
            code = (code << 6) | (byte(i) & 0x3Fu);
        }
        *character = code;
        return length;
    }

    bool Encode(char32_t character, std::string* bytes) const override {
        AppendUtf8(character, bytes);
        return true;
    }
};

// C0 controls, DEL and the C1 controls.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

const CodePage& Utf8CodePage() {
    static const Utf8 utf8;
    return utf8;
}

// Expects a scalar value; e.g. U+00E9 gives 0xC0|(0xE9>>6) = C3, then 0x80|(0xE9&0x3F) = A9.
void AppendUtf8(char32_t c, std::string* utf8) {
    const auto put = [utf8](char32_t bits) { utf8->push_back(static_cast<char>(bits)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::string FromUtf8(std::string_view utf8, const CodePage& codePage) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t n = Utf8CodePage().Decode(utf8.substr(i), &c);
        // Only one byte is skipped, so the decoding can pick up again at the next lead byte.
        if (n == 0) {
            bytes.push_back('?');
            ++i;
            continue;
        }
        // ASCII never reaches Encode, as its contract asks.
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
        } else if (!codePage.Encode(c, &bytes)) {
            bytes.push_back('?');
        }
        i += n;
    }
    return bytes;
}

std::string PrintableId(const std::uint8_t* id, std::size_t length, const CodePage& codePage) {
    std::size_t end = 0;
    while (end < length && id[end] != 0) ++end;
    const std::string_view bytes(reinterpret_cast<const char*>(id), end);
    std::string text;
    for (std::size_t i = 0; i < end;) {
        char32_t c = 0;
        const std::size_t n = codePage.Decode(bytes.substr(i), &c);
        // A control escapes all of its bytes: UTF-8 C2 85 (U+0085) becomes \xC2\x85.
        if (n == 0 || IsControl(c)) {
            // A byte that begins no character is escaped alone: the next one may begin one.
            const std::size_t escaped = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < escaped; ++k) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", id[i + k]);
                text += hex;
            }
            i += escaped;
        } else {
            AppendUtf8(c, &text);
            i += n;
        }
    }
    return text;
}

}  // namespace morvik
