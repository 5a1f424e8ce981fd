// The password's base64 between the two ends: what Morvik encodes, zirksim decodes to the same bytes; and
// zirksim takes a text as valid exactly when it is well-formed base64 (RFC 4648, padded, one line).
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "protocol.hpp"
#include "unit_model.hpp"

namespace {

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Groups of four alphabet characters; only the last group may end in "=" or "==".
bool WellFormed(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lastGroup = i + 4 >= text.size();
        const std::size_t fromEnd = text.size() - i;
        if (lastGroup && text[i] == '=' && (fromEnd == 1 || (fromEnd == 2 && text.back() == '='))) continue;
        if (!InAlphabet(text[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= 0xFFFF) {
        char encoded[morvik::BASE64_MAX_OUTPUT + 1];
        const int n = morvik::EncodeBase64(data, static_cast<std::uint16_t>(size), encoded);
        const std::size_t expected = 4 * ((size + 2) / 3);
        if (expected > morvik::BASE64_MAX_OUTPUT) {
            FUZZ_CHECK(n == -2);
        } else {
            FUZZ_CHECK(n >= 0 && static_cast<std::size_t>(n) == expected);
            const std::string_view text(encoded, static_cast<std::size_t>(n));
            FUZZ_CHECK(WellFormed(text));
            bool valid = false;
            const std::string decoded = zirksim::DecodeBase64(text, &valid);
            FUZZ_CHECK(valid);
            FUZZ_CHECK(decoded == std::string_view(reinterpret_cast<const char*>(data), size));
        }
    }
    // The same bytes as a text that arrives from a client.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool valid = false;
    const std::string decoded = zirksim::DecodeBase64(text, &valid);
    FUZZ_CHECK(valid == WellFormed(text));
    if (valid) {
        std::size_t padding = 0;
        if (!text.empty()) padding = (text.back() == '=') + (text[text.size() - 2] == '=');
        FUZZ_CHECK(decoded.size() == text.size() / 4 * 3 - padding);
    }
    return 0;
}
