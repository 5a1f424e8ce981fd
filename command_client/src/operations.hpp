// Session start and device I/O operations. Each is one or two exchanges of command frames over a FrameLink;
// each returns the status of its first failing step and leaves the caller's places untouched on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link.hpp"

namespace morvik {

inline constexpr std::uint32_t ADDR_P1 = 0xFFFFD0;
inline constexpr std::uint32_t ADDR_P2 = 0xFFFFD1;
inline constexpr std::uint32_t ADDR_P4 = 0xFFFFD3;
inline constexpr std::uint32_t ADDR_PA = 0xFFFFD9;
inline constexpr std::uint32_t ADDR_POUT = 0xFFFFFFFF;
inline constexpr std::uint32_t ADDR_DA0 = 0xFFFF9C;
inline constexpr std::uint32_t ADDR_DA1 = 0xFFFF9D;

inline constexpr std::size_t ID_MAX_LENGTH = 32;

struct OutputPort {
    const char* name;
    std::uint32_t address;
    bool inverted;  // a register bit of 0 switches the output ON
};
inline constexpr OutputPort PORT_P4{"P4", ADDR_P4, true};
inline constexpr OutputPort PORT_PA{"PA", ADDR_PA, true};
inline constexpr OutputPort PORT_POUT{"POUT", ADDR_POUT, false};

enum class InputPort { P1, P2 };

// One request/response exchange: sends `request` (and `data`, when given, as a second block), receives the
// response frame and judges it. On success `*response` holds the response.
ClientStatus Exchange(FrameLink& link, const CommandFrame& request, CommandFrame* response,
                      const std::uint8_t* data = nullptr, std::size_t dataLength = 0);

ClientStatus Authenticate(FrameLink& link, const char* password);
ClientStatus QueryVersion(FrameLink& link, std::uint32_t* version);
ClientStatus InitialiseCounters(FrameLink& link);

ClientStatus ReadMemoryByte(FrameLink& link, std::uint32_t address, std::uint8_t* byte, std::uint8_t* companion);
ClientStatus WriteMemoryByte(FrameLink& link, std::uint32_t address, std::uint8_t data, std::uint8_t mask);
ClientStatus ReadInputPort(FrameLink& link, InputPort port, std::uint8_t* byte, std::uint8_t* latch);
// `state` receives the port's state read back after the write, 1 = ON whatever the port's logic.
ClientStatus SetOutputPort(FrameLink& link, const OutputPort& port, std::uint8_t value, std::uint8_t mask,
                           std::uint8_t* state);
ClientStatus ReadAnalogInput(FrameLink& link, unsigned channel, int* value);
ClientStatus WriteAnalogOutput(FrameLink& link, unsigned channel, std::uint8_t value);
ClientStatus ReadCounter(FrameLink& link, std::uint32_t pair, std::int32_t* count);
ClientStatus WriteCounter(FrameLink& link, std::uint32_t pair, std::int32_t count);
// Reads the whole ID the unit sends and keeps its first ID_MAX_LENGTH bytes; `*length` gets their number.
ClientStatus ReadUnitId(FrameLink& link, std::uint8_t (&id)[ID_MAX_LENGTH], std::size_t* length);

}  // namespace morvik
