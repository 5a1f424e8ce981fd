// zirksim's control channel: bytes cut into arbitrary reads go through ControlLines, against a reference
// splitter of the whole input (lines at LF, a line over the limit dropped whole, a last line without LF
// kept); then every line through the unit, where an `id` line must set exactly the reference's unescaping
// of the text after the verb, or be refused and leave the ID as it was.
#include <algorithm>
#include <cstdint>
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

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The ID an `id` line sets, or false when the line is to be refused.
bool ReferenceId(std::string_view line, std::string* id) {
    std::size_t i = 0;
    while (i < line.size() && Separator(line[i])) ++i;
    const std::size_t verb = i;
    while (i < line.size() && !Separator(line[i])) ++i;
    if (i - verb != 2 || (line[verb] != 'i' && line[verb] != 'I') || (line[verb + 1] != 'd' && line[verb + 1] != 'D'))
        return false;
    while (i < line.size() && Separator(line[i])) ++i;
    std::size_t end = line.size();
    while (end > i && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    id->clear();
    for (; i < end; ++i) {
        if (line[i] == '\\' && i + 1 < end && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
            const int high = i + 2 < end ? Hex(line[i + 2]) : -1;
            const int low = i + 3 < end ? Hex(line[i + 3]) : -1;
            if (high < 0 || low < 0) return false;
            *id += static_cast<char>(high * 16 + low);
            i += 3;
            continue;
        }
        *id += line[i];
    }
    return true;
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
    return 0;
}
