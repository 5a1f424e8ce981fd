// The emulated unit: its registers, inputs with latches, analog channels, counters and ID, and the answers
// of its command service. Pure logic, fed with decoded frames; the server around it owns the sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "paged_memory.hpp"

namespace zirksim {

inline constexpr std::size_t FRAME_SIZE = 24;
inline constexpr std::uint32_t FRAME_MAGIC = 0x5A49524B;  // "ZIRK"
inline constexpr std::uint16_t REFUSAL = 0x8005;

inline constexpr std::uint16_t CMD_VERSION = 0x0001;
inline constexpr std::uint16_t CMD_AD_READ = 0x0009;
inline constexpr std::uint16_t CMD_COUNTER_CONFIG = 0x000A;
inline constexpr std::uint16_t CMD_COUNTER_ENABLE = 0x000B;
inline constexpr std::uint16_t CMD_COUNTER_READ = 0x000D;
inline constexpr std::uint16_t CMD_COUNTER_WRITE = 0x000E;
inline constexpr std::uint16_t CMD_MEM_WRITE = 0x000F;
inline constexpr std::uint16_t CMD_MEM_READ = 0x0010;
inline constexpr std::uint16_t CMD_AUTH = 0x0012;
inline constexpr std::uint16_t CMD_ID_READ = 0x0014;

inline constexpr std::uint32_t ADDR_P1 = 0xFFFFD0;
inline constexpr std::uint32_t ADDR_P2 = 0xFFFFD1;
inline constexpr std::uint32_t ADDR_P4 = 0xFFFFD3;
inline constexpr std::uint32_t ADDR_PA = 0xFFFFD9;
inline constexpr std::uint32_t ADDR_POUT = 0xFFFFFFFF;
inline constexpr std::uint32_t ADDR_DA0 = 0xFFFF9C;
inline constexpr std::uint32_t ADDR_DA1 = 0xFFFF9D;

// zirksim frames with a codec of its own, apart from Morvik's on purpose: it checks the client from outside,
// and a fault in a codec shared by both ends would agree with itself and go unseen.
struct Frame {
    std::uint16_t command = 0;
    std::uint16_t dataLength = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
};

// Decodes the 24-byte header; nullopt when the magic is not "ZIRK".
std::optional<Frame> DecodeFrame(const std::uint8_t* bytes);
void EncodeFrame(const Frame& frame, std::uint8_t* bytes);

std::string DecodeBase64(std::string_view text, bool* valid);

// Ways to misbehave, so that a client's handling of a faulty unit can be tried.
enum class Fault {
    None,
    Silent,     // answer nothing
    WrongCode,  // answer with the request's code + 1
    Close,      // close the connection instead of answering
    HalfFrame,  // send half a response frame, then close
    IdShort,    // announce more ID bytes than are sent
    IdLong,     // send more ID bytes than announced
};
std::optional<Fault> ParseFault(std::string_view name);

struct Reply {
    enum class Action { Send, Nothing, SendThenClose };
    Action action = Action::Send;
    std::string bytes;  // the response frame and any data after it
};

// The most bytes of plain memory kept, whatever clients write (see PagedMemory).
inline constexpr std::size_t MEMORY_LIMIT = std::size_t{16} << 20;

struct UnitOptions {
    std::optional<std::string> password;  // when set, commands need a successful authentication first
    std::uint32_t version = 0x00010000;
    std::string id = "ZIRK-Q7 EMULATOR";
    bool wiring = true;  // P4 -> P1, PA -> P2, DA0/DA1 -> AD0/AD1, like a loopback plug
    std::size_t memoryLimit = MEMORY_LIMIT;
};

class UnitModel {
public:
    struct Session {
        bool authenticated = false;
    };

    explicit UnitModel(UnitOptions options);

    Session NewSession() const { return Session{!options_.password.has_value()}; }
    Reply Handle(Session& session, const Frame& request, std::string_view data);

    // One line of the control channel; returns the text to show (ends with a line feed). `*ok` tells whether
    // the line was understood.
    std::string Control(std::string_view line, bool* ok);
    static const char* ControlHelp();

    // State, as a terminal would show it.
    std::uint8_t Input(int port) const;  // port 0 = P1, 1 = P2
    std::uint8_t Register(std::uint32_t address) const;
    int AnalogInput(unsigned channel) const;
    std::int32_t Count(int pair) const { return counts_[static_cast<std::size_t>(pair)]; }
    const std::string& Id() const { return options_.id; }

private:
    Frame Answer(const Frame& request, std::string_view data, Session& session, std::string* extra);
    void UpdateLatches();
    static std::optional<int> PairIndex(std::uint32_t selector);
    std::string Show() const;

    UnitOptions options_;
    Fault fault_ = Fault::None;
    std::optional<std::uint16_t> faultCommand_;  // the fault hits only this command, or every one
    std::array<std::uint8_t, 2> external_{};     // inputs driven from outside (control channel)
    std::array<std::uint8_t, 2> seen_{};         // input state at the last latch update
    std::array<std::uint8_t, 2> latch_{};
    std::uint8_t p4_ = 0xFF;  // inverted logic: all outputs OFF
    std::uint8_t pa_ = 0xFF;
    std::uint8_t pout_ = 0x00;
    std::array<std::uint8_t, 2> da_{};
    std::array<int, 4> adExternal_{};
    std::array<std::int32_t, 2> counts_{};
    PagedMemory memory_;
};

}  // namespace zirksim
