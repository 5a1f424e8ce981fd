// zirksim's control channel: bytes cut into arbitrary reads go through ControlLines, against a reference
// splitter of the whole input (lines at LF, a line over the limit dropped whole, a last line without LF
// kept); then every line through the unit, where an `id` line must set exactly the reference's unescaping
// of the text after the verb, or be refused and leave the ID as it was; and every line's bytes, escaped the
// other way round into an `id` line, must come back as the ID.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "server.hpp"
#include "unit_model.hpp"

namespace {

using namespace zirksim;

constexpr std::size_t LIMIT = 40;  // small, so that the fuzzer reaches it

struct Event {
    bool dropped;
    std::string line;
    bool operator==(const Event&) const = default;
};

std::vector<Event> ReferenceLines(std::string_view input) {
    std::vector<Event> events;
    std::size_t start = 0;
    while (start < input.size()) {
        const std::size_t lf = input.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? input.size() : lf;
        const std::string_view line = input.substr(start, end - start);
        if (line.size() > LIMIT) {
            events.push_back({true, {}});
        } else if (lf != std::string_view::npos || !line.empty()) {
            events.push_back({false, std::string(line)});
        }
        start = end + 1;
    }
    return events;
}

bool Separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The ID an `id` line sets, or false when the line is to be refused, read as the manual puts it: the rest of
// the line after the blanks that follow `id` (its line end left out), where a backslash, an x or X and two
// hexadecimal digits stand for one byte, and a \x without two such digits refuses the line. No \x can begin
// inside another's digits, so the escapes are the matches of a pattern, taken apart as the regex library does.
bool ReferenceId(std::string_view line, std::string* id) {
    constexpr std::string_view SEPARATORS = " \t\r\n";
    line.remove_prefix(line.find_first_not_of(SEPARATORS) + 2);  // the verb, as IsIdLine found it
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(SEPARATORS)));
    const std::string text(line.substr(0, line.find_last_not_of("\r\n") + 1));
    static const std::regex broken(R"(\\[xX](?![0-9A-Fa-f]{2}))");
    if (std::regex_search(text, broken)) return false;
    static const std::regex escape(R"(\\[xX]([0-9A-Fa-f]{2}))");
    id->clear();
    std::string_view after = text;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), escape); m != std::sregex_iterator(); ++m) {
        *id += m->prefix().str();
        *id += static_cast<char>(std::stoi((*m)[1].str(), nullptr, 16));
        after = std::string_view(text).substr(static_cast<std::size_t>(m->position() + m->length()));
    }
    *id += after;
    return true;
}

// Any bytes written as an `id` line the other way round: every separator and backslash as \xNN, any other
// byte as itself or escaped as `pick` says, in either case of x and of the digits.
std::string EscapedIdLine(std::string_view id, std::uint32_t pick) {
    static constexpr char DIGITS[2][17] = {"0123456789abcdef", "0123456789ABCDEF"};
    std::string line = "id ";
    for (const char c : id) {
        pick = pick * 1103515245u + 12345u;
        const unsigned bits = pick >> 16;
        if (Separator(c) || c == '\\' || bits & 1) {
            const auto byte = static_cast<unsigned char>(c);
            line += '\\';
            line += bits & 2 ? 'X' : 'x';
            line += DIGITS[(bits >> 2) & 1][byte >> 4];
            line += DIGITS[(bits >> 3) & 1][byte & 15];
        } else {
            line += c;
        }
    }
    return line;
}

bool IsIdLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && Separator(line[i])) ++i;
    return line.size() - i >= 2 && (line[i] == 'i' || line[i] == 'I') && (line[i + 1] == 'd' || line[i + 1] == 'D') &&
           (line.size() - i == 2 || Separator(line[i + 2]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the sizes of the reads.
    const std::uint8_t step = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<Event> events;
    ControlLines lines(
        LIMIT,
        [&](std::string_view line) {
            events.push_back({false, std::string(line)});
        },
        [&] {
            events.push_back({true, {}});
        });
    for (std::size_t at = 0, round = 0; at < input.size(); ++round) {
        const std::size_t n = std::min<std::size_t>(1 + (step * (round + 1)) % 13, input.size() - at);
        lines.Feed(input.substr(at, n));
        at += n;
    }
    lines.Finish();
    const std::vector<Event> expected = ReferenceLines(input);
    FUZZ_CHECK(events == expected);

    UnitModel unit(UnitOptions{});
    for (const Event& e : events) {
        if (e.dropped) continue;
        const std::string before = unit.Id();
        bool ok = false;
        const std::string answer = unit.Control(e.line, &ok);
        FUZZ_CHECK(!answer.empty() || !ok || e.line.find_first_not_of(" \t\r\n") == std::string::npos);
        if (!IsIdLine(e.line)) continue;
        std::string id;
        if (ReferenceId(e.line, &id)) {
            FUZZ_CHECK(ok);
            FUZZ_CHECK(unit.Id() == id);
        } else {
            FUZZ_CHECK(!ok);
            FUZZ_CHECK(unit.Id() == before);
        }
    }
    std::uint32_t pick = step;
    for (const Event& e : events) {
        bool ok = false;
        (void)unit.Control(EscapedIdLine(e.line, pick++), &ok);
        FUZZ_CHECK(ok);
        FUZZ_CHECK(unit.Id() == e.line);
    }
    return 0;
}
