// Morvik's history file as its loader reads it: the input is the file, and from its end how a session writes
// it back. The lines loaded must be exactly the lines of the file that Morvik could have written, decoded by a
// reading of the format of its own, in the file's order, none invented (or the last of them, when only so
// many are asked for). A line appended to the file must start on a line of its own, and the file cut back
// must keep its header and its last lines byte for byte. Written back one by one as a session appends them
// and cut to the last lines now and then and at the end, the lines loaded must make a file that holds and
// loads as exactly those last lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "history_file.hpp"

namespace {

constexpr std::string_view HEADER = "_HiStOrY_V2_";  // the file's first line
constexpr std::size_t LONGEST = 255;                 // bytes of a command line

std::filesystem::path folder;

// The lines of a text: what lies between line feeds, and what follows the last one.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Three octal digits after each backslash of a piece without a pair of backslashes, for a byte a line may
// hold: neither zero nor a line feed.
bool DecodeOctals(std::string_view piece, std::string* line) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '\\') {
            *line += piece[i];
            continue;
        }
        const std::string digits(piece.substr(i + 1, 3));
        if (digits.size() != 3 || digits.find_first_not_of("01234567") != std::string::npos) return false;
        const long byte = std::strtol(digits.c_str(), nullptr, 8);
        if (byte == 0 || byte == '\n' || byte > 0xFF) return false;
        *line += static_cast<char>(byte);
        i += 3;
    }
    return true;
}

// Whether `line` is UTF-8, read off the table of well-formed byte sequences: the lead byte's row gives the
// length and the range of the second byte; any further byte lies in 80..BF.
bool WellFormed(std::string_view line) {
    struct Row {
        unsigned char leadFrom, leadTo, secondFrom, secondTo;
        std::size_t length;
    };
    static constexpr Row ROWS[] = {
        {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    for (std::size_t i = 0; i < line.size();) {
        const Row* row = std::find_if(std::begin(ROWS), std::end(ROWS),
                                      [&](const Row& r) { return byte(i) >= r.leadFrom && byte(i) <= r.leadTo; });
        if (row == std::end(ROWS) || line.size() - i < row->length) return false;
        if (row->length > 1 && (byte(i + 1) < row->secondFrom || byte(i + 1) > row->secondTo)) return false;
        for (std::size_t k = 2; k < row->length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += row->length;
    }
    return true;
}

// The line a line of the file stands for, or none when Morvik could not have written it. Morvik writes a
// backslash as two, a blank, a control character or DEL as a backslash and three octal digits, and any
// other byte as itself; a line holds 1 to LONGEST bytes of UTF-8 (the terminal's editor gives nothing else).
std::optional<std::string> Decode(std::string_view kept) {
    const auto raw = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    if (std::any_of(kept.begin(), kept.end(), raw)) return std::nullopt;
    // No octal digit is a backslash, so the pairs found from the left are the escaped backslashes.
    std::string line;
    for (std::size_t from = 0;;) {
        const std::size_t pair = kept.find("\\\\", from);
        if (!DecodeOctals(kept.substr(from, pair - from), &line)) return std::nullopt;
        if (pair == std::string_view::npos) break;
        line += '\\';
        from = pair + 2;
    }
    if (line.empty() || line.size() > LONGEST || !WellFormed(line)) return std::nullopt;
    return line;
}

// What loading a file with these lines must give. Only the first line is the header: a later line of the
// same text was typed.
std::vector<std::string> Expected(const std::vector<std::string>& fileLines) {
    auto line = fileLines.begin();
    if (line != fileLines.end() && *line == HEADER) ++line;
    std::vector<std::string> lines;
    for (; line != fileLines.end(); ++line) {
        if (std::optional<std::string> decoded = Decode(*line)) lines.push_back(*decoded);
    }
    return lines;
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is such a place: a file system on disk makes every rewrite wait for the disk.
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string name = (base / "morvik-history-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    folder = name;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t keep = in.ConsumeIntegralInRange<std::size_t>(1, 32);
    const std::size_t more = in.ConsumeIntegralInRange<std::size_t>(0, 32);  // lines appended beyond `keep`
    const std::size_t trimEvery = in.ConsumeIntegralInRange<std::size_t>(1, 8);
    const std::string text = in.ConsumeRemainingBytesAsString();

    const std::string path = (folder / "history").string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::vector<std::string> loaded;
    FUZZ_CHECK(morvik::LoadHistory(path, &loaded, SIZE_MAX) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(loaded == Expected(TextLines(text)));
    std::vector<std::string> lastLoaded;
    FUZZ_CHECK(morvik::LoadHistory(path, &lastLoaded, keep) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(lastLoaded.size() == std::min(keep, loaded.size()) &&
               std::equal(lastLoaded.begin(), lastLoaded.end(), loaded.end() - lastLoaded.size()));

    // A line appended to that file starts on a line of its own; cut back, the file keeps its header and its
    // last lines as they were, whatever they hold.
    std::string appended = text;
    if (appended.empty()) appended = std::string(HEADER) + "\n";
    if (appended.back() != '\n') appended += '\n';
    appended += "P1\n";
    FUZZ_CHECK(morvik::AppendHistory(path, "P1", false, keep) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(ReadWhole(path) == appended);
    std::vector<std::string> lines = TextLines(appended);
    if (lines.front() == HEADER) lines.erase(lines.begin());
    std::string cut = appended;
    if (lines.size() > keep) {
        cut = std::string(HEADER) + "\n";
        for (auto line = lines.end() - static_cast<std::ptrdiff_t>(keep); line != lines.end(); ++line)
            cut += *line + "\n";
    }
    FUZZ_CHECK(morvik::TrimHistory(path, keep) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(ReadWhole(path) == cut);

    // A session's appends of the last of them to a new file, then its trim at the end.
    const std::vector<std::string>& typed = loaded;
    if (typed.empty()) return 0;
    const std::string again = (folder / "again").string();
    std::filesystem::remove(again);
    const std::size_t first = typed.size() - std::min(typed.size(), keep + more);
    for (std::size_t i = first; i < typed.size(); ++i)
        FUZZ_CHECK(morvik::AppendHistory(again, typed[i], (i - first + 1) % trimEvery == 0, keep) ==
                   morvik::HistoryAccess::Ready);
    FUZZ_CHECK(morvik::TrimHistory(again, keep) == morvik::HistoryAccess::Ready);
    const std::vector<std::string> last(typed.end() - std::min(typed.size(), keep), typed.end());
    const std::vector<std::string> written = TextLines(ReadWhole(again));
    FUZZ_CHECK(written.size() == last.size() + 1 && written.front() == HEADER);
    std::vector<std::string> decoded;
    for (auto line = written.begin() + 1; line != written.end(); ++line) decoded.push_back(Decode(*line).value_or(""));
    FUZZ_CHECK(decoded == last);
    std::vector<std::string> reloaded;
    FUZZ_CHECK(morvik::LoadHistory(again, &reloaded, SIZE_MAX) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(reloaded == last);
    return 0;
}
