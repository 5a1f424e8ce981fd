// The messages between Zirkconf and its device helper, the small program that loads a device library of the
// other bitness and makes its calls. Pure encoding and decoding, no I/O.
//
// Every message is one frame: its body's length (4 bytes, little-endian), then the body: the call (1 byte) and
// the call's fields, little-endian; the one field of variable length (address, data, cause) runs to the body's
// end. Zirkconf sends a request and waits for its one reply. The sizes are bounded so that neither side ever
// trusts a length it was sent: a read or write carries at most HELPER_MAX_DATA bytes, far more than a transfer
// uses. A frame that is longer, cut short, carries a field a call does not have, or is not in the one form the
// encoder writes is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zirkconf {

inline constexpr std::uint32_t HELPER_PROTOCOL_VERSION = 1;
inline constexpr std::size_t HELPER_MAX_DATA = 64 * 1024;
inline constexpr std::size_t HELPER_MAX_ADDRESS = 255;
inline constexpr std::size_t HELPER_MAX_CAUSE = 4096;
inline constexpr std::size_t HELPER_FRAME_HEADER = 4;
// The longest body: a write's call, handle and offset before its data.
inline constexpr std::size_t HELPER_MAX_BODY = 1 + 4 + 4 + HELPER_MAX_DATA;

enum class HelperCall : std::uint8_t {
    Start = 1,  // the helper has loaded the library named on its command line, or says why not
    Open = 2,
    Close = 3,
    Read = 4,
    Write = 5,
    Erase = 6,
};

// A request; the fields a call does not have stay at their defaults.
struct HelperRequest {
    HelperCall call = HelperCall::Start;
    std::uint32_t version = 0;             // Start
    std::optional<std::string> address{};  // Open: dotted text, nullopt for DHCP; no zero byte
    std::uint32_t option = 0;              // Open
    std::uint32_t handle = 0;              // Close, Read, Write, Erase
    std::uint32_t offset = 0;              // Read, Write
    std::uint32_t count = 0;               // Read: at most HELPER_MAX_DATA
    std::int32_t block = 0;                // Erase
    std::vector<std::uint8_t> data{};      // Write: at most HELPER_MAX_DATA

    bool operator==(const HelperRequest&) const = default;
};

// A reply names the call it answers.
struct HelperReply {
    HelperCall call = HelperCall::Start;
    std::int32_t status = 0;
    std::uint32_t handle = 0;          // Open
    std::vector<std::uint8_t> data{};  // Read: the buffer after the call, as many bytes as asked
    std::string cause{};               // Start with a status other than 0: why the library is unusable

    bool operator==(const HelperReply&) const = default;
};

enum class FrameState {
    Incomplete,  // a frame may still follow: read more
    Malformed,   // never a valid frame, whatever follows
    Complete,
};

template <typename Message>
struct DecodedFrame {
    FrameState state = FrameState::Incomplete;
    Message message{};
    std::size_t used = 0;  // Complete: the bytes of the frame, from the start of the input
};

// Empty when the message breaks a bound (too much data, a zero byte in the address, ...).
std::vector<std::uint8_t> EncodeRequest(const HelperRequest& request);
std::vector<std::uint8_t> EncodeReply(const HelperReply& reply);

// Decodes the first frame of `bytes`; what follows it is left alone.
DecodedFrame<HelperRequest> DecodeRequest(std::span<const std::uint8_t> bytes);
DecodedFrame<HelperReply> DecodeReply(std::span<const std::uint8_t> bytes);

}  // namespace zirkconf
