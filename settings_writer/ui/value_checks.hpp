// The checks that the main window applies when it takes values from its edits. Pure functions on
// the edits' texts (bytes of the narrow encoding), so they are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zirkconf::ui {

inline constexpr const char* NOT_UNSIGNED_MESSAGE = "正の整数を入力してください。";
inline constexpr const char* RANGE_MESSAGE = "%1 から %2 までの整数を入力してください。";
inline constexpr const char* LENGTH_MESSAGE = "%1 文字以内で入力してください。";

// An unsigned decimal number from the first 31 bytes of text: blanks and tabs around it, an optional
// "+", at least one digit; "-" and anything else refused. Above 4294967295 counts as 4294967295.
std::optional<std::uint32_t> ParseUnsignedField(std::string_view text);

// Replaces "%1", "%2", ... by the arguments.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> arguments);

struct FieldCheck {
    bool ok = false;
    std::uint32_t value = 0;
    std::string message;  // set when !ok
};

// Unsigned number, then lo <= value <= hi.
FieldCheck CheckUnsignedInRange(std::string_view text, std::uint32_t lo, std::uint32_t hi);

struct Field16Check {
    bool ok = false;
    std::uint16_t value = 0;  // set when ok
    std::string message;      // set when !ok
};

// The same for a 16-bit value: with 16-bit bounds, a number that passes is one.
Field16Check CheckUnsigned16InRange(std::string_view text, std::uint16_t lo, std::uint16_t hi);

// At most maxBytes bytes.
FieldCheck CheckLength(std::string_view text, std::size_t maxBytes);

}  // namespace zirkconf::ui
