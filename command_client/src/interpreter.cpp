#include "interpreter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "operations.hpp"

namespace morvik {

namespace {

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

struct Parsed {
    bool negative = false;
    bool overflow = false;  // magnitude beyond 32 bits
    std::uint64_t magnitude = 0;
};

Parsed ParseMagnitude(const char* p) {
    Parsed result;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') result.negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    for (; DigitValue(*p) < base; ++p) {
        result.magnitude = result.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
        if (result.magnitude > 0xFFFFFFFFu) {
            result.overflow = true;
            result.magnitude = 0xFFFFFFFFu;  // saturated; later digits cannot bring it back
        }
    }
    return result;
}

bool EqualsIgnoreCase(const UpperCase& upper, const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
    }
    return *a == *b;
}

bool StartsWithIgnoreCase(const UpperCase& upper, const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (upper(*text) != upper(*prefix)) return false;
    }
    return true;
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void PutBits8(char* out, std::uint8_t value) {
    static constexpr char NIBBLES[] = "0000000100100011010001010110011110001001101010111100110111101111";
    std::memcpy(out, NIBBLES + 4 * (value >> 4), 4);
    std::memcpy(out + 4, NIBBLES + 4 * (value & 0xF), 4);
}

// A result line built in place, as printf would write it. snprintf and a string per line cost the program
// more than the exchange with the unit does when a script runs command after command.
class ResultLine {
public:
    template <std::size_t N>
    ResultLine& Text(const char (&text)[N]) {
        if (char* out = Room(N - 1); out != nullptr) std::memcpy(out, text, N - 1);
        return *this;
    }
    ResultLine& Name(const char* name) {
        const std::size_t n = std::strlen(name);
        if (char* out = Room(n); out != nullptr) std::memcpy(out, name, n);
        return *this;
    }
    // As %0<minimumDigits>X with upper-case digits; `minimumDigits` is 1 to 8.
    ResultLine& Hex(std::uint32_t value, int minimumDigits) {
        int n = minimumDigits;
        while (n < 8 && (value >> (4 * n)) != 0) ++n;
        if (char* out = Room(static_cast<std::size_t>(n)); out != nullptr) {
            for (int i = n - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
        }
        return *this;
    }
    // As %d.
    ResultLine& Decimal(std::int32_t value) {
        char digits[11];
        char* first = digits + sizeof digits;
        auto magnitude = static_cast<std::uint32_t>(value);
        if (value < 0) magnitude = 0u - magnitude;
        do {
            *--first = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *--first = '-';
        const auto n = static_cast<std::size_t>(digits + sizeof digits - first);
        if (char* out = Room(n); out != nullptr) std::memcpy(out, first, n);
        return *this;
    }
    ResultLine& Bits8(std::uint8_t value) {
        if (char* out = Room(8); out != nullptr) PutBits8(out, value);
        return *this;
    }
    std::string_view View() const { return {text_, length_}; }

private:
    // Where the next `n` characters go; null when they do not fit, and they are left out (no line of the
    // program comes near the end of the buffer).
    char* Room(std::size_t n) {
        if (n > sizeof text_ - length_) return nullptr;
        char* out = text_ + length_;
        length_ += n;
        return out;
    }

    char text_[96];
    std::size_t length_ = 0;
};

}  // namespace

std::uint32_t ParseUnsigned(const char* text) {
    const Parsed p = ParseMagnitude(text);
    if (p.overflow) return 0xFFFFFFFFu;
    const auto magnitude = static_cast<std::uint32_t>(p.magnitude);
    return p.negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

std::int32_t ParseSigned(const char* text) {
    const Parsed p = ParseMagnitude(text);
    if (p.negative) {
        return p.overflow || p.magnitude > 0x80000000u
                   ? INT32_MIN
                   : static_cast<std::int32_t>(-static_cast<std::int64_t>(p.magnitude));
    }
    return p.overflow || p.magnitude > 0x7FFFFFFFu ? INT32_MAX : static_cast<std::int32_t>(p.magnitude);
}

std::string FormatBits8(std::uint8_t value) {
    std::string bits(8, '0');
    PutBits8(bits.data(), value);
    return bits;
}

namespace {

// strchr's answer for a character other than zero, without a call per character of the line.
bool IsDelimiter(char c, const char* delimiters) {
    for (; *delimiters != '\0'; ++delimiters) {
        if (*delimiters == c) return true;
    }
    return false;
}

}  // namespace

UpperCase::UpperCase() {
    for (std::size_t c = 0; c < sizeof table_; ++c)
        table_[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

char* Tokenizer::Next(const char* delimiters) {
    char* p = next_;
    while (*p != '\0' && IsDelimiter(*p, delimiters)) ++p;
    if (*p == '\0') {
        next_ = p;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0' && !IsDelimiter(*p, delimiters)) ++p;
    if (*p != '\0') *p++ = '\0';
    next_ = p;
    return token;
}

bool Interpreter::Fail(int status) {
    status_ = status;
    return false;
}

bool Interpreter::RunLine(const char* input) {
    // Enter alone repeats the last non-empty line with all its arguments. A longer input than the buffer
    // holds is cut there.
    if (input[0] != '\n') {
        rememberedLength_ = strnlen(input, sizeof remembered_ - 1);
        std::memcpy(remembered_, input, rememberedLength_);
        remembered_[rememberedLength_] = '\0';
    }
    // The tokens are cut in a copy, so that the remembered line stays whole.
    CommandLine line;
    std::memcpy(line, remembered_, rememberedLength_ + 1);
    Tokenizer tokens(line);
    char* command = tokens.Next(TOKEN_DELIMITERS);
    if (command == nullptr) return true;
    return Dispatch(line, command, tokens);
}

bool Interpreter::ReadInput(const Command& command, unsigned, Tokenizer&) {
    std::uint8_t byte = 0;
    std::uint8_t latch = 0;
    if (int s = ReadInputPort(link_, command.input, &byte, &latch); s != STATUS_OK) return Fail(s);
    ResultLine text;
    text.Name(command.name).Text(" = ").Hex(byte, 2).Text(" (").Bits8(byte).Text(")  LATCH = ").Hex(latch, 2);
    console_.Out(text.Text(" (").Bits8(latch).Text(")\n").View());
    return true;
}

bool Interpreter::SetOutput(const Command& command, unsigned, Tokenizer& tokens) {
    const OutputPort& port = *command.output;
    const char* valueText = tokens.Next(TOKEN_DELIMITERS);
    if (valueText == nullptr) {
        console_.Err(Format("出力値を指定してください。\n%s [出力値] [マスク値]\n", port.name));
        return true;
    }
    const auto value = static_cast<std::uint8_t>(ParseUnsigned(valueText));
    // Blanks are no delimiter for the mask, so a rest of blanks is a mask of 0.
    const char* maskText = tokens.Next(MASK_DELIMITERS);
    const auto mask = maskText == nullptr ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(ParseUnsigned(maskText));
    std::uint8_t state = 0;
    if (int s = SetOutputPort(link_, port, value, mask, &state); s != STATUS_OK) return Fail(s);
    ResultLine text;
    console_.Out(text.Name(port.name).Text(" = ").Hex(state, 2).Text(" (").Bits8(state).Text(")\n").View());
    return true;
}

bool Interpreter::ReadAnalog(const Command&, unsigned channel, Tokenizer&) {
    int value = 0;
    if (int s = ReadAnalogInput(link_, channel, &value); s != STATUS_OK) return Fail(s);
    ResultLine text;
    text.Text("AD").Decimal(static_cast<std::int32_t>(channel)).Text(" = ").Hex(static_cast<std::uint32_t>(value), 4);
    console_.Out(text.Text(" (").Decimal(value).Text(")\n").View());
    return true;
}

bool Interpreter::WriteAnalog(const Command&, unsigned channel, Tokenizer& tokens) {
    const char* valueText = tokens.Next(TOKEN_DELIMITERS);
    if (valueText == nullptr) {
        console_.Err("出力値を指定してください。\nDA0 [出力値]\n");
        return true;
    }
    const auto value = static_cast<std::uint8_t>(ParseUnsigned(valueText));
    if (int s = WriteAnalogOutput(link_, channel, value); s != STATUS_OK) return Fail(s);
    ResultLine text;
    text.Text("DA").Decimal(static_cast<std::int32_t>(channel)).Text(" = ").Hex(value, 2);
    console_.Out(text.Text(" (").Decimal(value).Text(")\n").View());
    return true;
}

bool Interpreter::Counter(const Command& command, unsigned, Tokenizer& tokens) {
    if (const char* countText = tokens.Next(TOKEN_DELIMITERS); countText != nullptr) {
        if (int s = WriteCounter(link_, command.counterPair, ParseSigned(countText)); s != STATUS_OK) return Fail(s);
    }
    std::int32_t count = 0;
    if (int s = ReadCounter(link_, command.counterPair, &count); s != STATUS_OK) return Fail(s);
    ResultLine text;
    text.Name(command.name).Text(" = ").Hex(static_cast<std::uint32_t>(count), 8);
    console_.Out(text.Text(" (").Decimal(count).Text(")\n").View());
    return true;
}

bool Interpreter::Quit(const Command&, unsigned, Tokenizer&) {
    status_ = STATUS_OK;
    return false;
}

bool Interpreter::Help(const Command&, unsigned, Tokenizer&) {
    console_.Out(HelpText());
    console_.Out("\n");
    return true;
}

bool Interpreter::ReadId(const Command&, unsigned, Tokenizer&) {
    std::uint8_t id[ID_MAX_LENGTH];
    std::size_t length = 0;
    if (int s = ReadUnitId(link_, id, &length); s != STATUS_OK) return Fail(s);
    console_.Out("ID = " + PrintableId(id, length, idCodePage_) + "\n");
    return true;
}

// Every command once: the name it is typed and completed by, how it runs and with what, and its part of the
// help text, in the order of the help text. The names exclude one another, so the order of the rows never
// decides which command runs.
const Interpreter::Command Interpreter::COMMANDS[] = {
    {.name = "QUIT", .shortForm = "Q", .run = &Interpreter::Quit, .help = "quit, q\n    プログラムを終了します。"},
    {.name = "HELP", .shortForm = "H", .run = &Interpreter::Help, .help = "help, h\n    このヘルプを表示します。"},
    {.name = "P1",
     .run = &Interpreter::ReadInput,
     .input = InputPort::P1,
     .help = "P1\n"
             "    P1の入力を表示します。最初の数字は16進値、括弧内は2進値です。\n"
             "    LATCHは前回読み出しを行ってから'ON'となったビットを記憶して表示します。\n"
             "    表示例 : P1 = 05 (00000101) LATCH = A5 (10100101)"},
    {.name = "P2",
     .run = &Interpreter::ReadInput,
     .input = InputPort::P2,
     .help = "P2\n    P2の入力を表示します。表示内容はP1と同様です。"},
    {.name = "P4",
     .run = &Interpreter::SetOutput,
     .output = &PORT_P4,
     .help = "P4 [出力値] ([マスク値])\n"
             "    P4出力を変更します。マスク値が0のビットは変化しません。\n"
             "    マスク値を省略すると全てのビットが上書きされます。\n"
             "    例 : P4 0x01 0x01\n"
             "    (この例ではP41を'ON'にします。P41以外のビットはマスクされ影響を受けません。)"},
    {.name = "PA",
     .run = &Interpreter::SetOutput,
     .output = &PORT_PA,
     .help = "PA [出力値] ([マスク値])\n    PA出力を変更します。その他はP4と同様です。"},
    {.name = "AD",
     .lastChannel = '3',
     .run = &Interpreter::ReadAnalog,
     .help = "AD[0-3]\n"
             "    AD0-AD3のいずれか指定されたチャンネルの入力値を表示します。\n"
             "    最初の数字は16進値、括弧内は10進値です。\n"
             "    表示例 : AD0 = 03FF (1023)"},
    {.name = "DA",
     .lastChannel = '1',
     .run = &Interpreter::WriteAnalog,
     .help = "DA[0-1] [出力値]\n"
             "    DA0、DA1の指定されたチャンネルの出力を変更します。\n"
             "    例1(16進指定) : DA0 0x80\n"
             "    例2(10進指定) : DA0 128"},
    {.name = "PC01",
     .run = &Interpreter::Counter,
     .counterPair = COUNTER_PAIR_01,
     .help = "PC01\n"
             "    パルスカウンタ0と1チャンネルのカウント結果を表示します。\n"
             "    パルスカウンタは0と1、2と3の組み合わせで、それぞれ2相パルスのカウントを行う\n"
             "    ように初期化されます。最初の数値は16進値、括弧内は10進値です。\n"
             "    表示例 : PC01 = 00000064 (100)",
     .secondHelp = "PC01 [カウント値]\n    パルスカウンタ0と1チャンネルのカウント値を設定します。"},
    {.name = "PC23",
     .run = &Interpreter::Counter,
     .counterPair = COUNTER_PAIR_23,
     .help = "PC23\n    パルスカウンタ2と3チャンネルのカウント結果を表示します。PC01と同様です。",
     .secondHelp = "PC23 [カウント値]\n    パルスカウンタ2と3チャンネルのカウント値を設定します。"},
    {.name = "ID", .run = &Interpreter::ReadId, .help = "ID\n    装置に設定されたIDを読み出します。"},
    // Works, but the help text leaves it out.
    {.name = "POUT", .run = &Interpreter::SetOutput, .output = &PORT_POUT},
};

std::span<const Interpreter::Command> Interpreter::Commands() {
    return COMMANDS;
}

namespace {

// Rows next to one another that have a second use are described together: first uses, then second uses (PC01,
// PC23, PC01 with a count, PC23 with a count).
std::string JoinHelp() {
    std::string text = "== COMMAND ==";
    const auto add = [&text](const char* help) {
        if (help != nullptr) text += std::string("\n\n") + help;
    };
    const std::span<const Interpreter::Command> commands = Interpreter::Commands();
    for (std::size_t row = 0; row < commands.size();) {
        std::size_t end = row + 1;
        if (commands[row].secondHelp != nullptr) {
            while (end < commands.size() && commands[end].secondHelp != nullptr) ++end;
        }
        for (std::size_t r = row; r < end; ++r) add(commands[r].help);
        for (std::size_t r = row; r < end; ++r) add(commands[r].secondHelp);
        row = end;
    }
    return text;
}

}  // namespace

const std::string& HelpText() {
    static const std::string text = JoinHelp();
    return text;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Interpreter::Command& command : Interpreter::Commands()) {
        if (command.lastChannel == 0) {
            names.emplace_back(command.name);
            continue;
        }
        for (char channel = '0'; channel <= command.lastChannel; ++channel)
            names.push_back(command.name + std::string(1, channel));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Interpreter::Dispatch(char* line, char* command, Tokenizer& tokens) {
    for (const Command& row : COMMANDS) {
        if (row.lastChannel != 0) {
            if (!StartsWithIgnoreCase(upper_, command, row.name)) continue;
            // A token that begins with AD or DA is theirs, whatever follows.
            if (command[2] < '0' || command[2] > row.lastChannel || command[3] != '\0') {
                console_.Err("無効なチャンネルです。\n");
                return true;
            }
            return (this->*row.run)(row, static_cast<unsigned>(command[2] - '0'), tokens);
        }
        // The short forms are compared with the line from its first character: a leading blank makes them
        // invalid.
        if (EqualsIgnoreCase(upper_, command, row.name) ||
            (row.shortForm != nullptr && EqualsIgnoreCase(upper_, line, row.shortForm)))
            return (this->*row.run)(row, 0, tokens);
    }
    console_.Err("無効なコマンドです。\n");
    return true;
}

int RunInterpreter(FrameLink& link, Console& console, const CodePage& idCodePage) {
    Interpreter interpreter(link, console, idCodePage);
    CommandLine line;
    for (;;) {
        console.Prompt(PROMPT);
        switch (ReadCommandLine(console, line)) {
            case LineResult::End:
                // The end of input ends the session as QUIT does; it never repeats the last line.
                return STATUS_OK;
            case LineResult::TooLong:
                // Refused whole: nothing is sent and the remembered line stays as it was.
                console.Err("無効なコマンドです。\n");
                continue;
            case LineResult::Line: break;
        }
        if (line[0] != '\n') console.Accepted(line);
        if (!interpreter.RunLine(line)) return interpreter.Status();
    }
}

}  // namespace morvik
