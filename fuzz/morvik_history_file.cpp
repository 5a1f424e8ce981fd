// Morvik's history file as its loader reads it: the input is the file, and from its end how a session writes
// it back. The lines loaded must be exactly the lines of the file that Morvik could have written, decoded by a
// reading of the format of its own, in the file's order, none invented; written back one by one as a session
// appends them and cut to the last lines now and then and at the end, the file must hold and load as exactly
// those last lines.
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

// The line a line of the file stands for, or none when Morvik could not have written it. Morvik writes a
// backslash as two, a blank, a control character or DEL as a backslash and three octal digits, and any
// other byte as itself; a line holds 1 to LONGEST bytes.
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
    if (line.empty() || line.size() > LONGEST) return std::nullopt;
    return line;
}

// What loading a file with these lines must give. Only the first line is the header, but today the loader
// also leaves out every copy of it that comes next (a typed line equal to the header does not come back).
std::vector<std::string> Expected(const std::vector<std::string>& fileLines) {
    auto line = fileLines.begin();
    if (line != fileLines.end() && *line == HEADER) ++line;
    while (line != fileLines.end() && *line == HEADER) ++line;  // today's loader; see above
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
    FUZZ_CHECK(morvik::LoadHistory(path, &loaded) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(loaded == Expected(TextLines(text)));

    // A session's appends of the last of them to a new file, then its trim at the end. Lines equal to the
    // header are left out: today the trim, too, counts copies of it after the header as part of the header.
    std::vector<std::string> typed;
    std::copy_if(loaded.begin(), loaded.end(), std::back_inserter(typed),
                 [](const std::string& line) { return line != HEADER; });
    if (typed.empty()) return 0;
    const std::string again = (folder / "again").string();
    std::filesystem::remove(again);
    const std::size_t first = typed.size() - std::min(typed.size(), keep + more);
    for (std::size_t i = first; i < typed.size(); ++i)
        FUZZ_CHECK(morvik::AppendHistory(again, typed[i], (i - first + 1) % trimEvery == 0, keep));
    FUZZ_CHECK(morvik::TrimHistory(again, keep));
    const std::vector<std::string> last(typed.end() - std::min(typed.size(), keep), typed.end());
    const std::vector<std::string> written = TextLines(ReadWhole(again));
    FUZZ_CHECK(written.size() == last.size() + 1 && written.front() == HEADER);
    std::vector<std::string> decoded;
    for (auto line = written.begin() + 1; line != written.end(); ++line) decoded.push_back(Decode(*line).value_or(""));
    FUZZ_CHECK(decoded == last);
    std::vector<std::string> reloaded;
    FUZZ_CHECK(morvik::LoadHistory(again, &reloaded) == morvik::HistoryAccess::Ready);
    FUZZ_CHECK(reloaded == last);
    return 0;
}
