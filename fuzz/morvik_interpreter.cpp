// Morvik's command lines: the input is what the user types. Checked against the C library: numbers against
// strtoull / strtoll, tokens against strtok_r, the line reader against fgets on the same bytes; and through the
// whole interpreter, a line of more than 255 characters sends nothing.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.hpp"
#include "console.hpp"
#include "interpreter.hpp"

namespace {

using namespace morvik;

// strtoul with base 0 on a 32-bit unsigned long, from the 64-bit strtoull: a magnitude beyond 32 bits saturates.
std::uint32_t ReferenceUnsigned(const char* text) {
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE) return 0xFFFFFFFFu;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    const unsigned long long magnitude = negative ? 0 - v : v;
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// strtol with base 0 on a 32-bit long, from the 64-bit strtoll: saturates at the 32-bit ends.
std::int32_t ReferenceSigned(const char* text) {
    const long long v = std::strtoll(text, nullptr, 0);
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

void CheckNumbersAndTokens(const std::string& line, const std::uint8_t* choices, std::size_t choiceCount) {
    FUZZ_CHECK(ParseUnsigned(line.c_str()) == ReferenceUnsigned(line.c_str()));
    FUZZ_CHECK(ParseSigned(line.c_str()) == ReferenceSigned(line.c_str()));

    std::vector<char> ours(line.begin(), line.end());
    ours.push_back('\0');
    std::vector<char> theirs = ours;
    Tokenizer tokens(ours.data());
    char* save = nullptr;
    char* from = theirs.data();
    for (std::size_t i = 0; i < 64; ++i) {
        const char* delimiters = choiceCount > 0 && (choices[i % choiceCount] >> (i / choiceCount % 8) & 1)
                                     ? MASK_DELIMITERS
                                     : TOKEN_DELIMITERS;
        const char* a = tokens.Next(delimiters);
        const char* b = strtok_r(from, delimiters, &save);
        from = nullptr;
        FUZZ_CHECK((a == nullptr) == (b == nullptr));
        if (a == nullptr) break;
        FUZZ_CHECK(a - ours.data() == b - theirs.data());
        FUZZ_CHECK(std::strcmp(a, b) == 0);
    }
}

// LineReader fed in pieces of the sizes the input picks, against fgets on a stream of the same bytes.
void CheckLineReader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;  // fmemopen wants at least one byte
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    FUZZ_CHECK(file != nullptr);
    std::size_t fed = 0;
    std::size_t pick = 0;
    LineReader reader([&](char* out, std::size_t room) -> long {
        std::size_t n = 1 + data[pick++ % size] % 300;
        if (n > room) n = room;
        if (n > size - fed) n = size - fed;
        std::memcpy(out, bytes.data() + fed, n);
        fed += n;
        return static_cast<long>(n);
    });
    for (std::size_t round = 0; round < size + 2; ++round) {
        const std::size_t lineSize = 2 + data[(round * 7) % size] % 270;
        std::vector<char> a(lineSize + 1, '\x5A');
        std::vector<char> b(lineSize + 1, '\x5A');
        std::size_t length = 0;
        const bool got = reader.ReadLine(a.data(), lineSize, &length);
        const bool expected = std::fgets(b.data(), static_cast<int>(lineSize), file) != nullptr;
        FUZZ_CHECK(got == expected);
        if (!got) break;
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(length < lineSize && a[length] == '\0');
    }
    std::fclose(file);
}

// A unit that answers every request with its own code; it counts the frames sent.
class EchoUnit : public FrameLink {
public:
    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        if (length == FRAME_SIZE) {
            last_ = {bytes, bytes + length};
            const std::uint32_t address = (std::uint32_t{bytes[16]} << 24) | (std::uint32_t{bytes[17]} << 16) |
                                          (std::uint32_t{bytes[18]} << 8) | bytes[19];
            FUZZ_CHECK(!(bytes[12] == 0 && bytes[13] == 0x0F && IsProtectedAddress(address)));
            ++sent;
        }
        return STATUS_OK;
    }
    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        if (length == FRAME_SIZE) {
            std::memcpy(buffer, last_.data(), FRAME_SIZE);
            if (last_[13] == 0x14) buffer[15] = 4;  // an ID of four bytes follows
        } else {
            std::memset(buffer, 'I', length);
        }
        return STATUS_OK;
    }
    std::size_t sent = 0;

private:
    std::vector<std::uint8_t> last_ = std::vector<std::uint8_t>(FRAME_SIZE);
};

// The user's input, in pieces; Prompt marks where each line's work begins.
class ScriptConsole : public Console {
public:
    ScriptConsole(const std::uint8_t* data, std::size_t size, EchoUnit& unit)
        : reader_([this, data, size](char* out, std::size_t room) -> long {
              std::size_t n = size - at_ < room ? size - at_ : room;
              if (n > 97) n = 97;  // arrives in pieces
              std::memcpy(out, data + at_, n);
              at_ += n;
              return static_cast<long>(n);
          }),
          unit_(unit) {}
    void Out(std::string_view) override {}
    void Err(std::string_view) override {}
    void Prompt(std::string_view) override { sentBefore.push_back(unit_.sent); }
    std::size_t ReadLine(char* buffer, std::size_t size) override {
        std::size_t length = 0;
        return reader_.ReadLine(buffer, size, &length) ? length : 0;
    }
    std::vector<std::size_t> sentBefore;  // frames sent before each prompt

private:
    std::size_t at_ = 0;
    LineReader reader_;
    EchoUnit& unit_;
};

void CheckLongLinesSendNothing(const std::uint8_t* data, std::size_t size) {
    EchoUnit unit;
    ScriptConsole console(data, size, unit);
    const int status = RunInterpreter(unit, console);
    FUZZ_CHECK(status == STATUS_OK);  // the echo unit never fails
    console.sentBefore.push_back(unit.sent);
    // The lines as the user typed them; a CR right before the LF is the line end.
    std::size_t line = 0;
    for (std::size_t start = 0; start < size; ++line) {
        const void* lf = std::memchr(data + start, '\n', size - start);
        const std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - data) : size;
        std::size_t length = end - start;
        if (lf != nullptr && length > 0 && data[end - 1] == '\r') --length;
        if (line + 1 >= console.sentBefore.size()) break;  // the session ended before this line
        if (length > LINE_MAX_CHARACTERS) FUZZ_CHECK(console.sentBefore[line + 1] == console.sentBefore[line]);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    // Each line of the input, up to its first zero, as the numbers and tokens see it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line = line.substr(0, line.find('\0'));
        CheckNumbersAndTokens(line, data + start, end - start);
        start = end + 1;
    }
    CheckLineReader(data, size);
    CheckLongLinesSendNothing(data, size);
    return 0;
}
