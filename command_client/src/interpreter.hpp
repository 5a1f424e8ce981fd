// The console command interpreter: prompt, line handling, tokens and numbers, the command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console.hpp"
#include "link.hpp"
#include "operations.hpp"

namespace morvik {

inline constexpr const char* TOKEN_DELIMITERS = " \t\n";
inline constexpr const char* MASK_DELIMITERS = "\t\n";
inline constexpr const char* PROMPT = "ZIRK-Q7> ";

extern const char* const HELP_TEXT;

// Number conversion as strtoul / strtol with base 0 on a 32-bit long: white space skipped, optional sign,
// 0x for hexadecimal, a leading 0 for octal; stops at the first unfitting character; no digits gives 0.
std::uint32_t ParseUnsigned(const char* text);
std::int32_t ParseSigned(const char* text);

std::string FormatBits8(std::uint8_t value);

// Writes the status's message on the console's error side; ERR_SOCKET with the system's description of
// `systemError`, the code that the failed socket call left (see TransportResult).
void ReportError(int status, int systemError, Console& console);

// Cuts tokens from a line in place, each call going on where the previous one stopped.
class Tokenizer {
public:
    explicit Tokenizer(char* line) : next_(line) {}
    char* Next(const char* delimiters);

private:
    char* next_;
};

// The ID as it may be shown on a terminal: valid, printable UTF-8 as it is, every other byte as \xNN.
std::string PrintableId(const std::uint8_t* id, std::size_t length);

// Runs the loop until QUIT or the end of input (STATUS_OK) or until a device command fails (its status).
// The caller owns the connection behind `link` and ends the program.
int RunInterpreter(FrameLink& link, Console& console);

// The body of the loop, one line at a time. A failed device command is not reported here: the program's
// failure end does that, once.
class Interpreter {
public:
    Interpreter(FrameLink& link, Console& console) : link_(link), console_(console) {}
    // Runs one line as ReadCommandLine gives it (line feed included, if any). Returns false when the program is
    // to end; `Status()` then tells why.
    bool RunLine(const char* line);
    int Status() const { return status_; }

private:
    bool Dispatch(char* line, char* command, Tokenizer& tokens);
    bool Fail(int status);
    bool OutputCommand(const OutputPort& port, Tokenizer& tokens);
    bool Counter(const char* name, std::uint32_t pair, Tokenizer& tokens);

    FrameLink& link_;
    Console& console_;
    CommandLine remembered_ = {};
    int status_ = 0;
};

}  // namespace morvik
