// The console command interpreter: prompt, line handling, tokens and numbers, the command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "code_page.hpp"
#include "console.hpp"
#include "link.hpp"
#include "operations.hpp"

namespace morvik {

inline constexpr const char* TOKEN_DELIMITERS = " \t\n";
inline constexpr const char* MASK_DELIMITERS = "\t\n";
inline constexpr const char* PROMPT = "ZIRK-Q7> ";

// What HELP writes, without its line end: made from the command table.
const std::string& HelpText();
// Every command name as typed in full (AD0 to AD3 and DA0, DA1 for the channel commands), sorted.
std::vector<std::string> CommandNames();

// Number conversion as strtoul / strtol with base 0 on a 32-bit long: white space skipped, optional sign,
// 0x for hexadecimal, a leading 0 for octal; stops at the first unfitting character; no digits gives 0.
std::uint32_t ParseUnsigned(const char* text);
std::int32_t ParseSigned(const char* text);

std::string FormatBits8(std::uint8_t value);

// std::toupper of every byte, as the locale has it when the table is made: one call per character compared
// cost the dispatch of a command more than all the rest of it.
class UpperCase {
public:
    UpperCase();
    char operator()(char c) const { return table_[static_cast<unsigned char>(c)]; }

private:
    char table_[256];
};

// Cuts tokens from a line in place, each call going on where the previous one stopped.
class Tokenizer {
public:
    explicit Tokenizer(char* line) : next_(line) {}
    char* Next(const char* delimiters);

private:
    char* next_;
};

// Runs the loop until QUIT or the end of input (STATUS_OK) or until a device command fails (its status).
// The caller owns the connection behind `link` and ends the program. The ID is shown as text of `idCodePage`.
int RunInterpreter(FrameLink& link, Console& console, const CodePage& idCodePage = SystemCodePage());

// The body of the loop, one line at a time. A failed device command is not reported here: the program's
// failure end does that, once.
class Interpreter {
public:
    Interpreter(FrameLink& link, Console& console, const CodePage& idCodePage = SystemCodePage())
        : link_(link), console_(console), idCodePage_(idCodePage) {}
    // Runs one line as ReadCommandLine gives it (line feed included, if any). Returns false when the program is
    // to end; `Status()` then tells why.
    bool RunLine(const char* line);
    int Status() const { return status_; }

    // A row of the command table, one per command: the name (for AD and DA, the channel digit '0' to
    // `lastChannel` follows), the short form that is compared with the line from its start, how it runs and
    // what that needs, and its help, if any. `secondHelp` describes a second use (PC01 with a count sets the
    // counter).
    struct Command {
        const char* name = nullptr;
        const char* shortForm = nullptr;
        char lastChannel = 0;
        // `channel` is the digit typed after AD or DA, 0 for the other commands.
        bool (Interpreter::*run)(const Command& command, unsigned channel, Tokenizer& tokens) = nullptr;
        InputPort input = InputPort::P1;
        const OutputPort* output = nullptr;
        std::uint32_t counterPair = 0;
        const char* help = nullptr;
        const char* secondHelp = nullptr;
    };
    static std::span<const Command> Commands();

private:
    static const Command COMMANDS[];

    bool ReadInput(const Command& command, unsigned channel, Tokenizer& tokens);
    bool SetOutput(const Command& command, unsigned channel, Tokenizer& tokens);
    bool ReadAnalog(const Command& command, unsigned channel, Tokenizer& tokens);
    bool WriteAnalog(const Command& command, unsigned channel, Tokenizer& tokens);
    bool Counter(const Command& command, unsigned channel, Tokenizer& tokens);
    bool Quit(const Command& command, unsigned channel, Tokenizer& tokens);
    bool Help(const Command& command, unsigned channel, Tokenizer& tokens);
    bool ReadId(const Command& command, unsigned channel, Tokenizer& tokens);
    bool Dispatch(char* line, char* command, Tokenizer& tokens);
    bool Fail(int status);

    FrameLink& link_;
    Console& console_;
    const CodePage& idCodePage_;
    UpperCase upper_;  // made when the session starts, after the console has set the locale
    CommandLine remembered_ = {};
    std::size_t rememberedLength_ = 0;
    int status_ = 0;
};

}  // namespace morvik
