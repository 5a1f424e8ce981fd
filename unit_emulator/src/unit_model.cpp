/*
 * Implements the unit emulator's wire format and its state machine. DecodeFrame and EncodeFrame
 * move frames to and from big-endian bytes. UnitModel::Handle runs each request through Answer,
 * which checks the session's authentication and reads or changes the model's registers, counters,
 * memory and latches. Handle then applies the configured fault to the finished answer. Control
 * applies one control line to the same state and answers with the Show text. Every change to the
 * input ports, or to the wiring that feeds them, is followed by UpdateLatches, so that bits which
 * rose since the last look stay latched until P1 or P2 is read.
 */
#include "unit_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace zirksim {
namespace {

// Big-endian: the bytes 12 34 56 78 give 0x12345678.
std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::string FrameBytes(const Frame& frame) {
    std::uint8_t bytes[FRAME_SIZE];
    EncodeFrame(frame, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), FRAME_SIZE);
}

// Blanks, tabs and line ends cut a control line into words; the text of `id` starts after the same ones.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs of separators give no empty words: "  set  P1 5" gives set, P1 and 5.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSeparator(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Base 0 lets strtoll take 0x and leading-zero octal, so "0x1F" is 31 and "010" is 8. Trailing
// characters, an empty word or a value outside [min, max] are refused. That includes a clamped
// overflow, which is then out of range.
bool ParseNumber(std::string_view text, long long min, long long max, long long* out) {
    const std::string s(text);
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// ASCII case-insensitive comparison, used for verbs and port names but not for fault kinds or
// on/off.
bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The ID text of the control channel: \xNN, with exactly two hexadecimal digits, for any byte. False when a \x
// is followed by anything else: a guess (a sign, a blank, one digit) would set an ID nobody typed.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            const int high = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            const int low = i + 3 < text.size() ? HexDigit(text[i + 3]) : -1;
            if (high < 0 || low < 0) return false;
            *out += static_cast<char>(high * 16 + low);
            i += 3;
            continue;
        }
        *out += text[i];
    }
    return true;
}

}  // namespace

std::optional<Frame> DecodeFrame(const std::uint8_t* bytes) {
    // Needs FRAME_SIZE readable bytes. Only the magic is checked; bytes 4 to 11 are ignored.
    if (Get32(bytes) != FRAME_MAGIC) return std::nullopt;
    Frame f;
    f.command = static_cast<std::uint16_t>((bytes[12] << 8) | bytes[13]);
    f.dataLength = static_cast<std::uint16_t>((bytes[14] << 8) | bytes[15]);
    f.param1 = Get32(bytes + 16);
    f.param2 = Get32(bytes + 20);
    return f;
}

void EncodeFrame(const Frame& frame, std::uint8_t* bytes) {
    // Zeroing first leaves every byte not written below at zero.
    for (std::size_t i = 0; i < FRAME_SIZE; ++i) bytes[i] = 0;
    Put32(bytes, FRAME_MAGIC);
    bytes[12] = static_cast<std::uint8_t>(frame.command >> 8);
    bytes[13] = static_cast<std::uint8_t>(frame.command);
    bytes[14] = static_cast<std::uint8_t>(frame.dataLength >> 8);
    bytes[15] = static_cast<std::uint8_t>(frame.dataLength);
    Put32(bytes + 16, frame.param1);
    Put32(bytes + 20, frame.param2);
}

std::string DecodeBase64(std::string_view text, bool* valid) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    *valid = text.size() % 4 == 0;
    for (std::size_t i = 0; *valid && i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = k >= 4 - pad ? 0 : value(text[i + static_cast<std::size_t>(k)]);
            // Decoding carries on with zero bits after an invalid character, so the result is
            // partial; Answer uses it only when valid.
            if (v < 0) *valid = false;
            group = (group << 6) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
        }
        out += static_cast<char>(group >> 16);
        if (pad < 2) out += static_cast<char>(group >> 8);
        if (pad < 1) out += static_cast<char>(group);
    }
    return out;
}

std::optional<Fault> ParseFault(std::string_view name) {
    static const std::pair<std::string_view, Fault> NAMES[] = {
        {"none", Fault::None},      {"silent", Fault::Silent},        {"wrong-code", Fault::WrongCode},
        {"close", Fault::Close},    {"half-frame", Fault::HalfFrame}, {"id-short", Fault::IdShort},
        {"id-long", Fault::IdLong},
    };
    // Case-sensitive match; an unknown name gives nullopt, and the control line then falls through
    // to "not understood".
    for (const auto& [text, fault] : NAMES) {
        if (name == text) return fault;
    }
    return std::nullopt;
}

UnitModel::UnitModel(UnitOptions options) : options_(std::move(options)), memory_(options_.memoryLimit) {
    // Starting seen_ at the current inputs keeps bits that are already high out of the latches.
    seen_ = {Input(0), Input(1)};
}

std::uint8_t UnitModel::Input(int port) const {
    // With the wiring on, P1 reads the inverse of P4 and P2 the inverse of PA, ORed with what is
    // driven from outside. For example, P4=0xFE with nothing external reads 0x01.
    const std::uint8_t wired = options_.wiring ? static_cast<std::uint8_t>(~(port == 0 ? p4_ : pa_)) : 0;
    return static_cast<std::uint8_t>(external_[static_cast<std::size_t>(port)] | wired);
}

void UnitModel::UpdateLatches() {
    for (int port = 0; port < 2; ++port) {
        const auto i = static_cast<std::size_t>(port);
        const std::uint8_t now = Input(port);
        // Latches only the bits that went from 0 to 1 since the last look: seen 0x01, now 0x03
        // adds 0x02.
        latch_[i] = static_cast<std::uint8_t>(latch_[i] | (now & ~seen_[i]));
        seen_[i] = now;
    }
}

std::uint8_t UnitModel::Register(std::uint32_t address) const {
    switch (address) {
        case ADDR_P1: return Input(0);
        case ADDR_P2: return Input(1);
        case ADDR_P4: return p4_;
        case ADDR_PA: return pa_;
        case ADDR_POUT: return pout_;
        case ADDR_DA0: return da_[0];
        case ADDR_DA1: return da_[1];
        // Any address that is not a named register goes to the memory.
        default: return memory_.Get(address);
    }
}

int UnitModel::AnalogInput(unsigned channel) const {
    // Wired channels follow DA times 4, so DA0=0xFF reads 1020. Channels 2 and 3 always come from
    // the values set with ad.
    if (options_.wiring && channel < 2) return da_[channel] * 4;
    return adExternal_[channel];
}

std::optional<int> UnitModel::PairIndex(std::uint32_t selector) {
    if (selector == 0x30) return 0;
    if (selector == 0x06) return 1;
    return std::nullopt;
}

Frame UnitModel::Answer(const Frame& request, std::string_view data, Session& session, std::string* extra) {
    Frame answer;
    answer.command = request.command;
    const Frame refusal{REFUSAL, 0, 0, 0};
    if (request.command == CMD_AUTH) {
        bool valid = false;
        const std::string password = DecodeBase64(data, &valid);
        // A failed authentication also clears an earlier success. With no password configured, any
        // request is accepted, whatever its data.
        session.authenticated = !options_.password || (valid && password == *options_.password);
        return session.authenticated ? answer : refusal;
    }
    if (!session.authenticated) return refusal;

    switch (request.command) {
        case CMD_VERSION: answer.param1 = options_.version; return answer;
        case CMD_AD_READ:
            if (request.param1 > 3) return refusal;
            // Shifted left 6, so the highest reading, 1023, answers 65472.
            answer.param1 = static_cast<std::uint32_t>(AnalogInput(request.param1)) << 6;
            return answer;
        case CMD_COUNTER_CONFIG: return PairIndex(request.param2) ? answer : refusal;
        case CMD_COUNTER_ENABLE: return answer;
        case CMD_COUNTER_READ: {
            const auto pair = PairIndex(request.param1);
            if (!pair) return refusal;
            answer.param1 = static_cast<std::uint32_t>(counts_[static_cast<std::size_t>(*pair)]);
            return answer;
        }
        case CMD_COUNTER_WRITE: {
            const auto pair = PairIndex(request.param1);
            if (!pair) return refusal;
            counts_[static_cast<std::size_t>(*pair)] = static_cast<std::int32_t>(request.param2);
            return answer;
        }
        case CMD_MEM_WRITE: {
            // param2 carries the mask in bits 16 to 23 and the value in bits 0 to 7. With mask
            // 0x0F and value 0x05, a register holding 0xF0 becomes 0xF5; masked-out bits keep
            // their value.
            const auto mask = static_cast<std::uint8_t>(request.param2 >> 16);
            const auto bits = static_cast<std::uint8_t>(request.param2);
            auto apply = [&](std::uint8_t& reg) { reg = static_cast<std::uint8_t>((reg & ~mask) | (bits & mask)); };
            switch (request.param1) {
                case ADDR_P1:
                case ADDR_P2: break;  // input registers: writes have no effect
                case ADDR_P4: apply(p4_); break;
                case ADDR_PA: apply(pa_); break;
                case ADDR_POUT: apply(pout_); break;
                case ADDR_DA0: apply(da_[0]); break;
                case ADDR_DA1: apply(da_[1]); break;
                default: {
                    std::uint8_t byte = Register(request.param1);
                    apply(byte);
                    memory_.Set(request.param1, byte);  // answered alike whether it is kept or not
                }
            }
            // With the wiring on, P4 and PA drive the inputs, so a write can raise input bits that
            // must be latched now.
            UpdateLatches();
            return answer;
        }
        case CMD_MEM_READ:
            // Latches are brought up to date before the read, so the answer includes any rise
            // since the last change.
            UpdateLatches();
            answer.param1 = Register(request.param1);
            if (request.param1 == ADDR_P1 || request.param1 == ADDR_P2) {
                const std::size_t port = request.param1 == ADDR_P1 ? 0 : 1;
                // Reading P1 or P2 also returns its latch in param2 and clears it, so each rise is
                // reported once.
                answer.param2 = latch_[port];
                latch_[port] = 0;
            }
            return answer;
        case CMD_ID_READ:
            // Control keeps the ID at most 0xFFFF bytes long, so the length fits the 16-bit field.
            answer.dataLength = static_cast<std::uint16_t>(options_.id.size());
            *extra = options_.id;
            return answer;
        default: return refusal;
    }
}

Reply UnitModel::Handle(Session& session, const Frame& request, std::string_view data) {
    std::string extra;
    Frame answer = Answer(request, data, session, &extra);
    // Without a command filter the fault hits every command, refusals included. Answer has already
    // run, so state changes still happen under every fault.
    const Fault fault = (!faultCommand_ || *faultCommand_ == request.command) ? fault_ : Fault::None;
    Reply reply;
    switch (fault) {
        case Fault::None: break;
        case Fault::Silent: reply.action = Reply::Action::Nothing; return reply;
        // The reply's bytes are left as they are here, with no answer frame put in them.
        case Fault::Close: reply.action = Reply::Action::SendThenClose; return reply;
        // Wraps in 16 bits: command 0xFFFF is answered as 0.
        case Fault::WrongCode: answer.command = static_cast<std::uint16_t>(request.command + 1); break;
        case Fault::HalfFrame:
            reply.action = Reply::Action::SendThenClose;
            reply.bytes = FrameBytes(answer).substr(0, FRAME_SIZE / 2);
            return reply;
        case Fault::IdShort:
            // The header then claims 8 bytes more than are sent.
            if (request.command == CMD_ID_READ) answer.dataLength = static_cast<std::uint16_t>(answer.dataLength + 8);
            break;
        case Fault::IdLong:
            // Five bytes beyond the length the header states.
            if (request.command == CMD_ID_READ) extra += "EXTRA";
            break;
    }
    reply.bytes = FrameBytes(answer) + extra;
    return reply;
}

const char* UnitModel::ControlHelp() {
    return "Control lines on standard input:\n"
           "  set P1|P2 VALUE        drive the input port from outside (ORed with the wiring)\n"
           "  ad 0-3 VALUE           set an analog input, 0 to 1023 (AD0/AD1 follow DA0/DA1 while wired)\n"
           "  pulse PC01|PC23 COUNT  add COUNT pulses (negative: the other direction) to a counter pair\n"
           "  id TEXT                set the ID (rest of the line, \\xNN for any byte; up to 65535 bytes)\n"
           "  idfill LENGTH          set an ID of LENGTH bytes 'A'..'Z' repeated (0 to 65535)\n"
           "  version VALUE          set the version word\n"
           "  wiring on|off          the loopback wiring P4->P1, PA->P2, DA0->AD0, DA1->AD1 (value x 4)\n"
           "  fault KIND [CODE]      misbehave on every command, or on command CODE only; KIND is one of\n"
           "                         none silent wrong-code close half-frame id-short id-long\n"
           "  show                   print the unit's state\n";
}

std::string UnitModel::Show() const {
    // snprintf cuts the text to fit the 400-byte buffer instead of overrunning it.
    char text[400];
    std::snprintf(text, sizeof text,
                  "P1=%02X latch %02X  P2=%02X latch %02X  P4=%02X PA=%02X POUT=%02X  DA0=%02X DA1=%02X  "
                  "AD=%d,%d,%d,%d  PC01=%d PC23=%d  ID %zu bytes  wiring %s  memory kept %zu bytes\n",
                  Input(0), latch_[0], Input(1), latch_[1], p4_, pa_, pout_, da_[0], da_[1], AnalogInput(0),
                  AnalogInput(1), AnalogInput(2), AnalogInput(3), counts_[0], counts_[1], options_.id.size(),
                  options_.wiring ? "on" : "off", memory_.KeptBytes());
    return text;
}

std::string UnitModel::Control(std::string_view line, bool* ok) {
    *ok = true;
    const auto words = Words(line);
    long long v = 0;
    // A blank line changes nothing and answers an empty string with ok still true.
    if (words.empty()) return "";
    const std::string_view verb = words[0];
    if (IEquals(verb, "set") && words.size() == 3 && (IEquals(words[1], "P1") || IEquals(words[1], "P2")) &&
        ParseNumber(words[2], 0, 255, &v)) {
        external_[IEquals(words[1], "P1") ? 0 : 1] = static_cast<std::uint8_t>(v);
        // An input driven from outside can raise bits, which must be latched as a client's change
        // would be.
        UpdateLatches();
        return Show();
    }
    if (IEquals(verb, "ad") && words.size() == 3 && words[1].size() == 1 && words[1][0] >= '0' && words[1][0] <= '3' &&
        ParseNumber(words[2], 0, 1023, &v)) {
        adExternal_[static_cast<std::size_t>(words[1][0] - '0')] = static_cast<int>(v);
        return Show();
    }
    if (IEquals(verb, "pulse") && words.size() == 3 && (IEquals(words[1], "PC01") || IEquals(words[1], "PC23")) &&
        ParseNumber(words[2], INT32_MIN, INT32_MAX, &v)) {
        auto& count = counts_[IEquals(words[1], "PC01") ? 0 : 1];
        // Added in unsigned arithmetic so that it wraps: INT32_MAX plus 1 gives INT32_MIN.
        count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(v));
        return Show();
    }
    if (IEquals(verb, "id")) {
        // Taken from the line itself, not the words, so the ID keeps its inner blanks. Leading
        // separators are skipped, so a leading blank needs \x20; trailing blanks other than line
        // ends stay.
        std::size_t start = static_cast<std::size_t>(verb.data() + verb.size() - line.data());
        while (start < line.size() && IsSeparator(line[start])) ++start;
        std::string_view rest = line.substr(start);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
        std::string id;
        if (!Unescape(rest, &id)) {
            *ok = false;
            return "id refused, the ID stays as it was: \\x takes exactly two hexadecimal digits (\\x41 is A)\n";
        }
        // An ID longer than 0xFFFF bytes sets nothing and falls through to "not understood".
        if (id.size() <= 0xFFFF) {
            options_.id = std::move(id);
            return Show();
        }
    }
    if (IEquals(verb, "idfill") && words.size() == 2 && ParseNumber(words[1], 0, 0xFFFF, &v)) {
        options_.id.clear();
        // The letters repeat: a length of 28 gives A to Z, then AB.
        for (long long i = 0; i < v; ++i) options_.id += static_cast<char>('A' + i % 26);
        return Show();
    }
    if (IEquals(verb, "version") && words.size() == 2 && ParseNumber(words[1], 0, 0xFFFFFFFFLL, &v)) {
        options_.version = static_cast<std::uint32_t>(v);
        return Show();
    }
    if (IEquals(verb, "wiring") && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        options_.wiring = words[1] == "on";
        // Switching the wiring changes what P1 and P2 read, so rising bits are latched now.
        UpdateLatches();
        return Show();
    }
    if (IEquals(verb, "fault") && (words.size() == 2 || words.size() == 3)) {
        const auto fault = ParseFault(words[1]);
        if (fault && (words.size() == 2 || ParseNumber(words[2], 0, 0xFFFF, &v))) {
            fault_ = *fault;
            // A fault without CODE clears any earlier command filter.
            faultCommand_ =
                words.size() == 3 ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(v)) : std::nullopt;
            return "fault set\n";
        }
    }
    if (IEquals(verb, "show") && words.size() == 1) return Show();
    *ok = false;
    // Echoes the line only up to its first line feed, then the help text.
    return "not understood: " + std::string(line.substr(0, line.find('\n'))) + "\n" + ControlHelp();
}

}  // namespace zirksim
