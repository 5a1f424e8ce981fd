/*
 * These tests check, byte for byte and case by case, the client's pure helpers. They cover frame
 * encoding and decoding, judging a response against its request, the protected address range,
 * Base64 into a fixed buffer, status messages written through a console, and 32-bit number parsing
 * and bit formatting. Each check needs no unit, except the status test, which reads what
 * ReportError wrote to a script console.
 */
#include <gtest/gtest.h>

#include <string>

#include "app.hpp"
#include "fake_unit.hpp"
#include "interpreter.hpp"
#include "protocol.hpp"

namespace morvik {
namespace {

// Writes each byte as two upper-case hex digits and a space, so frames compare as readable text;
// `b` holds three characters and the terminator.
std::string Hex(const FrameBytes& bytes) {
    std::string text;
    char b[4];
    for (auto byte : bytes) {
        std::snprintf(b, sizeof b, "%02X ", byte);
        text += b;
    }
    // Drops the trailing space, so the input must hold at least one byte.
    text.pop_back();
    return text;
}

// A frame is 24 bytes: four magic bytes, eight zero bytes, then big-endian command, data length,
// param1 and param2; 0xFFFFD3 thus appears as 00 FF FF D3.
TEST(Frame, EncodesTheTwoReferenceFramesByteForByte) {
    EXPECT_EQ(Hex(EncodeFrame({CMD_VERSION, 0, 0, 0})),
              "5A 49 52 4B 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(EncodeFrame({CMD_MEM_WRITE, 0, 0xFFFFD3, 0x0001'00FE})),
              "5A 49 52 4B 00 00 00 00 00 00 00 00 00 0F 00 00 00 FF FF D3 00 01 00 FE");
}

TEST(Frame, DecodesBigEndianFieldsAndIgnoresMagic) {
    FrameBytes bytes{};  // magic and reserved all zero: not examined
    // Placed at offset 12: command 0x0014, length 0x0100 (256), then the two 32-bit parameters.
    const std::uint8_t tail[] = {0x00, 0x14, 0x01, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x80, 0x00, 0x00, 0x01};
    std::memcpy(&bytes[12], tail, sizeof tail);
    const CommandFrame f = DecodeFrame(bytes);
    EXPECT_EQ(f.command, CMD_ID_READ);
    EXPECT_EQ(f.dataLength, 256);
    EXPECT_EQ(f.param1, 0xDEADBEEFu);
    EXPECT_EQ(f.param2, 0x80000001u);
}

// A response that echoes the request's command is OK, RESP_AUTH_ERROR is an authentication error
// whatever was asked, and any other code, 0 included, is ERR_OTHER.
TEST(Frame, JudgesEchoRefusalAndOtherCodes) {
    struct Case {
        std::uint16_t request, response;
        ClientStatus expected;
    } cases[] = {
        {CMD_VERSION, CMD_VERSION, STATUS_OK},    {CMD_MEM_WRITE, CMD_MEM_WRITE, STATUS_OK},
        {CMD_VERSION, RESP_AUTH_ERROR, ERR_AUTH}, {CMD_AUTH, RESP_AUTH_ERROR, ERR_AUTH},
        {CMD_MEM_WRITE, CMD_MEM_READ, ERR_OTHER}, {CMD_VERSION, 0, ERR_OTHER},
        {CMD_AD_READ, 0x8006, ERR_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeResponse(c.request, {c.response, 0, 0, 0}), c.expected) << c.request << " -> " << c.response;
    }
}

// The protected range runs from 0xFFE720 to 0xFFFE7F inclusive; each bound is tested beside its
// outside neighbour.
TEST(Frame, ProtectedRangeBoundaries) {
    EXPECT_FALSE(IsProtectedAddress(0xFFE71F));
    EXPECT_TRUE(IsProtectedAddress(0xFFE720));
    EXPECT_TRUE(IsProtectedAddress(0xFFFE7F));
    EXPECT_FALSE(IsProtectedAddress(0xFFFE80));
    EXPECT_FALSE(IsProtectedAddress(0xFFFFFFFF));
}

// Output is four characters per started group of three bytes, padded with '='; 192 bytes fill all
// 256 characters, and 193 would need more, so the call gives -2.
TEST(Base64, EncodesByLengthAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string input;
        int result;
        std::string expected;  // prefix/suffix checked below for long inputs
    } cases[] = {
        {"", 0, ""},
        {"a", 4, "YQ=="},
        {"ab", 4, "YWI="},
        {"abc", 4, "YWJj"},
        {"pass\xff\xfe", 8, "cGFzc//+"},
        {std::string(192, 'x'), 256, ""},
        {std::string(193, 'x'), -2, ""},
    };
    for (const Case& c : cases) {
        char out[BASE64_MAX_OUTPUT + 8];
        // Pre-filling with '#' shows any byte written beyond the returned count.
        std::memset(out, '#', sizeof out);
        const int n = EncodeBase64(reinterpret_cast<const std::uint8_t*>(c.input.data()),
                                   static_cast<std::uint16_t>(c.input.size()), out);
        EXPECT_EQ(n, c.result) << c.input.size();
        const int written = n > 0 ? n : 0;
        if (!c.expected.empty()) {
            EXPECT_EQ(std::string(out, static_cast<std::size_t>(written)), c.expected);
        }
        EXPECT_EQ(out[written], '#') << "no terminator, nothing beyond the count";
    }
    char out[8];
    const std::uint8_t one = 'a';
    // A null input fails even at length zero, while a null output is accepted only when there is
    // nothing to write.
    EXPECT_EQ(EncodeBase64(nullptr, 1, out), -1);
    EXPECT_EQ(EncodeBase64(nullptr, 0, out), -1);
    EXPECT_EQ(EncodeBase64(&one, 0, nullptr), 0);
    EXPECT_EQ(EncodeBase64(&one, 1, nullptr), -1);
}

// Codes with no message (-6, -8, 42) write nothing, and no code writes to standard output.
TEST(Status, MessagesAndReportError) {
    struct Case {
        int status;
        std::string err;
    } cases[] = {
        {STATUS_OK, ""},
        {ERR_INVALID_ARGUMENT, "不正な引数で関数が呼び出されました。"},
        {ERR_NOT_FOUND, "接続先が見つかりませんでした。"},
        {ERR_TIMEOUT, "タイムアウトが発生しました。"},
        {ERR_OTHER, "その他のエラーが発生しました。"},
        {-6, ""},
        {ERR_AUTH, "認証エラーが発生しました。"},
        {-8, ""},
        {42, ""},
    };
    for (const Case& c : cases) {
        testing::ScriptConsole console;
        ReportError(c.status, 0, console);
        EXPECT_EQ(console.err, c.err) << c.status;
        EXPECT_EQ(console.out, "");
    }
    testing::ScriptConsole console;
#ifdef _WIN32
    // A socket failure appends the system's words after ": " and ends with a newline, which the
    // plain messages above lack.
    ReportError(ERR_SOCKET, 10054, console);  // WSAECONNRESET, described as Linux describes ECONNRESET
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: Connection reset by peer\n");
#else
    ReportError(ERR_SOCKET, ECONNRESET, console);
    EXPECT_EQ(console.err, "ソケットエラーが発生しました。: " + std::string(std::strerror(ECONNRESET)) + "\n");
#endif
}

// Out-of-range values saturate as strtoul and strtol do: unsigned gives 0xFFFFFFFF, and signed
// clamps to INT32_MAX or INT32_MIN. A minus sign negates the unsigned result modulo 2^32, so
// "-2147483649" gives 0x7FFFFFFF. "08" gives 0 because the leading zero selects octal.
TEST(Numbers, ConvertLikeStrtoulAndStrtolWithBaseZeroOn32Bits) {
    struct Case {
        const char* text;
        std::uint32_t asUnsigned;
        std::int32_t asSigned;
    } cases[] = {
        {"0", 0, 0},
        {"12", 12, 12},
        {"0x1F", 0x1F, 0x1F},
        {"0XfF", 0xFF, 0xFF},
        {"017", 15, 15},
        {"08", 0, 0},  // octal stops at 8
        {"  \t42z", 42, 42},
        {"+7", 7, 7},
        {"-1", 0xFFFFFFFFu, -1},
        {"-0x10", 0xFFFFFFF0u, -16},
        {"abc", 0, 0},
        {"", 0, 0},
        {" ", 0, 0},
        {"0x", 0, 0},
        {"4294967295", 0xFFFFFFFFu, INT32_MAX},
        {"4294967296", 0xFFFFFFFFu, INT32_MAX},
        {"99999999999999999999999", 0xFFFFFFFFu, INT32_MAX},
        {"2147483648", 0x80000000u, INT32_MAX},
        {"-2147483648", 0x80000000u, INT32_MIN},
        {"-2147483649", 0x7FFFFFFFu, INT32_MIN},
        {"-4294967296", 0xFFFFFFFFu, INT32_MIN},
        {"300", 300, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUnsigned(c.text), c.asUnsigned) << '"' << c.text << '"';
        EXPECT_EQ(ParseSigned(c.text), c.asSigned) << '"' << c.text << '"';
    }
}

// Eight digits, most significant bit first: 0x05 gives "00000101".
TEST(Numbers, FormatBits8) {
    EXPECT_EQ(FormatBits8(0x05), "00000101");
    EXPECT_EQ(FormatBits8(0xA5), "10100101");
    EXPECT_EQ(FormatBits8(0x00), "00000000");
    EXPECT_EQ(FormatBits8(0xFF), "11111111");
}

}  // namespace
}  // namespace morvik
