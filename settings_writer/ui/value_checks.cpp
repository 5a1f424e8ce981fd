/*
 * Reads and checks the texts of the main window's edits: ParseUnsignedField turns a text into a
 * number, CheckUnsignedInRange adds the bounds and builds the message from RANGE_MESSAGE through
 * FormatMessage, CheckUnsigned16InRange narrows its result, and CheckLength limits the byte count.
 */
#include "value_checks.hpp"

namespace zirkconf::ui {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::uint32_t> ParseUnsignedField(std::string_view text) {
    // The edit's text is fetched into a fixed 32-byte buffer: only its first 31 bytes count.
    text = text.substr(0, 31);
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const std::size_t firstDigit = i;
    std::uint64_t value = 0;
    // Saturation holds for every later digit too: for "99999999999", value reaches 9999999999
    // after ten digits and is set to 4294967295, and the eleventh digit overflows it again to the
    // same cap.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;  // saturates; the range check refuses it
        ++i;
    }
    // No digit after the blanks and "+", as in "", "  +" or "-5", gives no number.
    if (i == firstDigit) return std::nullopt;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // Anything but blanks after the digits refuses the text: "12a" stops at 'a' and gives no
    // number.
    if (i != text.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // With two arguments, "%1" and "%2" are replaced; "%3" or "%0" is copied as it stands, the
        // "%" here and the digit on the next pass.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < arguments.size()) {
                out += *(arguments.begin() + index);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

FieldCheck CheckUnsignedInRange(std::string_view text, std::uint32_t lo, std::uint32_t hi) {
    const auto number = ParseUnsignedField(text);
    if (!number) return FieldCheck{false, 0, NOT_UNSIGNED_MESSAGE};
    if (*number < lo || *number > hi) {
        // The parsed value is kept even when it is outside the bounds.
        return FieldCheck{false, *number, FormatMessage(RANGE_MESSAGE, {std::to_string(lo), std::to_string(hi)})};
    }
    return FieldCheck{true, *number, {}};
}

Field16Check CheckUnsigned16InRange(std::string_view text, std::uint16_t lo, std::uint16_t hi) {
    FieldCheck check = CheckUnsignedInRange(text, lo, hi);
    if (!check.ok) return Field16Check{false, 0, std::move(check.message)};
    // The cast cannot cut the value, because it passed value <= hi <= 65535.
    return Field16Check{true, static_cast<std::uint16_t>(check.value), {}};  // at most hi
}

FieldCheck CheckLength(std::string_view text, std::size_t maxBytes) {
    // Counts bytes, not characters, so one multi-byte character uses more than one byte of the
    // limit.
    if (text.size() > maxBytes) return FieldCheck{false, 0, FormatMessage(LENGTH_MESSAGE, {std::to_string(maxBytes)})};
    return FieldCheck{true, static_cast<std::uint32_t>(text.size()), {}};
}

}  // namespace zirkconf::ui
