// Zirkconf's reading of a number field: the input is the field's text. Against a reading of the rules of its
// own: of the first 31 bytes, blanks and tabs around, an optional "+", then digits and nothing else; the value
// from the standard library's conversion, anything above 4294967295 taken as 4294967295. The range checks on
// top of it must take exactly the numbers in range and say why they refuse the rest.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "value_checks.hpp"

namespace {

using namespace zirkconf::ui;

std::optional<std::uint32_t> Reference(std::string_view text) {
    text = text.substr(0, 31);  // what the edit hands over
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view number = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    if (number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    FUZZ_CHECK(end == number.data() + number.size());
    if (error == std::errc::result_out_of_range || value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::uint32_t> expected = Reference(text);
    FUZZ_CHECK(ParseUnsignedField(text) == expected);

    // The main window's ranges: the ports, and the monitoring interval.
    static constexpr struct {
        std::uint16_t lo, hi;
        const char* refusal;
    } RANGES[] = {{1, 65535, "1 から 65535 までの整数を入力してください。"},
                  {100, 65535, "100 から 65535 までの整数を入力してください。"}};
    for (const auto& range : RANGES) {
        const Field16Check check = CheckUnsigned16InRange(text, range.lo, range.hi);
        const bool inRange = expected && *expected >= range.lo && *expected <= range.hi;
        FUZZ_CHECK(check.ok == inRange);
        if (inRange) {
            FUZZ_CHECK(check.value == *expected && check.message.empty());
        } else {
            FUZZ_CHECK(check.message == (expected ? range.refusal : "正の整数を入力してください。"));
        }
    }
    return 0;
}
