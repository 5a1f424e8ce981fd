/*
 * Lays command frames out big-endian in 24 bytes: magic in bytes 0-3, command at 12, dataLength at
 * 14, param1 at 16 and param2 at 20, with bytes 4-11 left zero. DecodeFrame reads back only the
 * four fields. JudgeResponse compares the decoded command with the request's. The base64 encoder
 * turns the password into the text Authenticate sends after its frame.
 */
#include "protocol.hpp"

namespace morvik {
namespace {

// Most significant byte first: 0x1234 becomes 0x12, 0x34.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint16_t Get16(const std::uint8_t* p) {
    // Both bytes are promoted to int before the shift, so p[0] << 8 keeps its bits.
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

FrameBytes EncodeFrame(const CommandFrame& frame) {
    // Value-initialised, so the bytes no Put writes go out as zero.
    FrameBytes bytes{};
    Put32(&bytes[0], FRAME_MAGIC);
    Put16(&bytes[12], frame.command);
    Put16(&bytes[14], frame.dataLength);
    Put32(&bytes[16], frame.param1);
    Put32(&bytes[20], frame.param2);
    return bytes;
}

CommandFrame DecodeFrame(const FrameBytes& bytes) {
    return CommandFrame{Get16(&bytes[12]), Get16(&bytes[14]), Get32(&bytes[16]), Get32(&bytes[20])};
}

ClientStatus JudgeResponse(std::uint16_t requestCode, const CommandFrame& response) {
    if (response.command == requestCode) return STATUS_OK;
    if (response.command == RESP_AUTH_ERROR) return ERR_AUTH;
    return ERR_OTHER;
}

std::string_view StatusMessage(int status) {
    switch (status) {
        case ERR_INVALID_ARGUMENT: return "不正な引数で関数が呼び出されました。";
        case ERR_NOT_FOUND: return "接続先が見つかりませんでした。";
        case ERR_TIMEOUT: return "タイムアウトが発生しました。";
        case ERR_OTHER: return "その他のエラーが発生しました。";
        case ERR_AUTH: return "認証エラーが発生しました。";
        default: return {};
    }
}

int EncodeBase64(const std::uint8_t* input, std::uint16_t length, char* output) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (input == nullptr) return -1;
    // An empty input returns 0 before output is checked, so output may then be null.
    if (length == 0) return 0;
    if (output == nullptr) return -1;
    // Four characters for each started group of three bytes: 5 bytes give 4*((5+2)/3) = 8.
    const std::size_t count = 4 * ((std::size_t{length} + 2) / 3);
    if (count > BASE64_MAX_OUTPUT) return -2;

    char* out = output;
    for (std::size_t i = 0; i < length; i += 3) {
        // Only the last group can have left below 3; for 5 bytes the second group has left = 2, so
        // its fourth character is '='.
        const std::size_t left = length - i;
        const std::uint32_t group = (std::uint32_t{input[i]} << 16) |
                                    (left > 1 ? std::uint32_t{input[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{input[i + 2]} : 0);
        *out++ = ALPHABET[(group >> 18) & 0x3F];
        *out++ = ALPHABET[(group >> 12) & 0x3F];
        *out++ = left > 1 ? ALPHABET[(group >> 6) & 0x3F] : '=';
        *out++ = left > 2 ? ALPHABET[group & 0x3F] : '=';
    }
    return static_cast<int>(count);
}

}  // namespace morvik
