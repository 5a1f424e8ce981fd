// The unit's command frame, the client's statuses and the base64 encoder used for authentication.
// Pure codec: nothing here knows of sockets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvik {

// Signed status of every client operation; 0 is success, failures are negative.
enum ClientStatus : int {
    STATUS_OK = 0,
    ERR_SOCKET = -1,
    ERR_INVALID_ARGUMENT = -2,
    ERR_NOT_FOUND = -3,
    ERR_TIMEOUT = -4,
    ERR_OTHER = -5,
    ERR_AUTH = -7,
};

inline constexpr std::size_t FRAME_SIZE = 24;
inline constexpr std::uint32_t FRAME_MAGIC = 0x5A49524B;  // "ZIRK"
inline constexpr std::uint16_t RESP_AUTH_ERROR = 0x8005;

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

inline constexpr std::uint32_t COUNTER_PAIR_01 = 0x30;
inline constexpr std::uint32_t COUNTER_PAIR_23 = 0x06;
inline constexpr std::uint32_t COUNTER_PAIRS_ALL = COUNTER_PAIR_01 | COUNTER_PAIR_23;

// Writes into this range could damage the unit; the client never sends them.
inline constexpr std::uint32_t PROTECTED_RANGE_FIRST = 0xFFE720;
inline constexpr std::uint32_t PROTECTED_RANGE_LAST = 0xFFFE7F;

inline constexpr bool IsProtectedAddress(std::uint32_t address) {
    return address >= PROTECTED_RANGE_FIRST && address <= PROTECTED_RANGE_LAST;
}

using FrameBytes = std::array<std::uint8_t, FRAME_SIZE>;

// The fields of a frame that carry meaning; magic and reserved bytes are fixed on send and ignored on receipt.
struct CommandFrame {
    std::uint16_t command = 0;
    std::uint16_t dataLength = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
};

FrameBytes EncodeFrame(const CommandFrame& frame);
CommandFrame DecodeFrame(const FrameBytes& bytes);

// Judges a response to a request with `requestCode`: the echoed code is success, the refusal code an
// authentication error, anything else ERR_OTHER. Magic and reserved bytes are not examined.
ClientStatus JudgeResponse(std::uint16_t requestCode, const CommandFrame& response);

// The message of a status as the program prints it, without a line end; empty for STATUS_OK, for
// ERR_SOCKET (which is printed with the system's error description, see ReportError) and for unknown values.
std::string_view StatusMessage(int status);
inline constexpr std::string_view SOCKET_ERROR_MESSAGE = "ソケットエラーが発生しました。";

inline constexpr std::size_t BASE64_MAX_OUTPUT = 256;

// Base64 (RFC 4648) on one line, no terminator. Returns the number of characters written, 0 for empty input,
// -1 when input or output is missing, -2 when the result would exceed BASE64_MAX_OUTPUT characters.
int EncodeBase64(const std::uint8_t* input, std::uint16_t length, char* output);

}  // namespace morvik
