/*
 * Checks the helper's wire format, where each frame is a four-byte little-endian body length
 * followed by a body whose first byte names the call. Round-trip tests encode a message, compare
 * it with a hand-built frame where one is given, and decode it back with bytes of the next frame
 * after it. They also require every shorter prefix of a frame to read as Incomplete. Further tests
 * make the encoders return empty for messages that break a bound or carry fields foreign to their
 * call, and the decoders report Malformed. Frame, Repeat and Join build the byte strings the cases
 * use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zirkconf/helper_protocol.hpp"

namespace zirkconf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame from its body, with the length in front.
Bytes Frame(const Bytes& body) {
    // Sized once, then filled: GCC 12 at -O3 misreads an insert after a four-byte start as out of bounds.
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes frame(4 + body.size());
    // Least significant byte first: a five-byte body gets the prefix 05 00 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}
Bytes Repeat(std::size_t count, std::uint8_t value = 0xA5) {
    return Bytes(count, value);
}
Bytes Join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(HelperProtocol, RequestsReadBackAsThemselvesInTheirWireForm) {
    // In the bodies below, the call byte comes first, then the fields as four-byte little-endian
    // values. An open carries its option, then an address flag (1 for present), then the text, so
    // empty text is still flag 1. A write's data runs to the frame's end with no count. For
    // example, offset 4096 is 00 10 00 00, and block −2 is FE FF FF FF.
    const struct {
        const char* name;
        HelperRequest request;
        Bytes wire;  // empty: not checked byte for byte
    } cases[] = {
        {"start", {.call = HelperCall::Start, .version = 1}, Frame({1, 1, 0, 0, 0})},
        {"open for DHCP", {.call = HelperCall::Open, .option = 0x40800000u}, Frame({2, 0, 0, 0x80, 0x40, 0})},
        {"open at an address",
         {.call = HelperCall::Open, .address = "10.0.0.1", .option = 7},
         Frame({2, 7, 0, 0, 0, 1, '1', '0', '.', '0', '.', '0', '.', '1'})},
        {"open with empty text", {.call = HelperCall::Open, .address = ""}, Frame({2, 0, 0, 0, 0, 1})},
        {"open at the longest address",
         {.call = HelperCall::Open, .address = std::string(HELPER_MAX_ADDRESS, '9')},
         {}},
        {"close", {.call = HelperCall::Close, .handle = 0x01020304u}, Frame({3, 4, 3, 2, 1})},
        {"read",
         {.call = HelperCall::Read, .handle = 1, .offset = 4096, .count = 4096},
         Frame({4, 1, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0})},
        {"read of nothing", {.call = HelperCall::Read, .handle = 1}, {}},
        {"read of the most", {.call = HelperCall::Read, .count = HELPER_MAX_DATA}, {}},
        {"write",
         {.call = HelperCall::Write, .handle = 2, .offset = 3, .data = {9, 8}},
         Frame({5, 2, 0, 0, 0, 3, 0, 0, 0, 9, 8})},
        {"write of the most", {.call = HelperCall::Write, .offset = 0xFFFFFFFFu, .data = Repeat(HELPER_MAX_DATA)}, {}},
        {"erase of a negative block",
         {.call = HelperCall::Erase, .handle = 1, .block = -2},
         Frame({6, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = EncodeRequest(c.request);
        ASSERT_FALSE(encoded.empty());
        if (!c.wire.empty()) {
            EXPECT_EQ(encoded, c.wire);
        }
        // What follows a frame is the next one's, left alone.
        const auto decoded = DecodeRequest(Join(encoded, {3, 0, 0}));
        ASSERT_EQ(decoded.state, FrameState::Complete);
        EXPECT_EQ(decoded.used, encoded.size());
        EXPECT_EQ(decoded.message, c.request);
        // Cut anywhere short (in the header, the fields, the end), the frame waits for the rest.
        for (std::size_t cut = 0; cut < encoded.size(); cut += cut < 32 ? 1 : encoded.size() / 7 + 1) {
            ASSERT_EQ(DecodeRequest(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(cut))).state,
                      FrameState::Incomplete)
                << cut;
        }
    }
}

TEST(HelperProtocol, RepliesReadBackAsThemselves) {
    const struct {
        const char* name;
        HelperReply reply;
    } cases[] = {
        {"started", {.call = HelperCall::Start}},
        {"not started, and why", {.call = HelperCall::Start, .status = -1, .cause = "関数 TAVO_OpenA がありません。"}},
        {"not started, no cause", {.call = HelperCall::Start, .status = 5}},
        {"opened", {.call = HelperCall::Open, .handle = 0xFFFFFFFFu}},
        {"not opened", {.call = HelperCall::Open, .status = static_cast<std::int32_t>(0x80000001u)}},
        {"closed", {.call = HelperCall::Close, .status = 3}},
        {"read", {.call = HelperCall::Read, .data = Repeat(HELPER_MAX_DATA, 0)}},
        {"read nothing", {.call = HelperCall::Read, .status = -7}},
        {"written", {.call = HelperCall::Write}},
        {"erased", {.call = HelperCall::Erase, .status = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = EncodeReply(c.reply);
        ASSERT_FALSE(encoded.empty());
        const auto decoded = DecodeReply(encoded);
        ASSERT_EQ(decoded.state, FrameState::Complete);
        EXPECT_EQ(decoded.used, encoded.size());
        EXPECT_EQ(decoded.message, c.reply);
        // Missing only the final byte must read as Incomplete, not Malformed.
        EXPECT_EQ(DecodeReply(Bytes(encoded.begin(), encoded.end() - 1)).state, FrameState::Incomplete);
    }
}

// An out-of-bounds message makes the encoder return an empty vector rather than a frame. Lengths
// one past their limits count as out of bounds, and so does any field that does not belong to the
// call.
TEST(HelperProtocol, EncodersRefuseWhatBreaksABound) {
    const struct {
        const char* name;
        HelperRequest request;
    } requests[] = {
        {"a read of too much", {.call = HelperCall::Read, .count = HELPER_MAX_DATA + 1}},
        {"a write of too much", {.call = HelperCall::Write, .data = Repeat(HELPER_MAX_DATA + 1)}},
        {"an address too long", {.call = HelperCall::Open, .address = std::string(HELPER_MAX_ADDRESS + 1, '1')}},
        {"a zero byte in the address", {.call = HelperCall::Open, .address = std::string("1.2\0.3", 6)}},
        {"data on a close", {.call = HelperCall::Close, .data = {1}}},
        {"an address on a read", {.call = HelperCall::Read, .address = "1.2.3.4"}},
        {"a handle on a start", {.call = HelperCall::Start, .handle = 1}},
        {"a count on a write", {.call = HelperCall::Write, .count = 1}},
        {"an unknown call", {.call = static_cast<HelperCall>(9)}},
    };
    for (const auto& c : requests) {
        EXPECT_TRUE(EncodeRequest(c.request).empty()) << c.name;
    }
    const struct {
        const char* name;
        HelperReply reply;
    } replies[] = {
        {"a cause with success", {.call = HelperCall::Start, .cause = "x"}},
        {"a cause too long", {.call = HelperCall::Start, .status = 1, .cause = std::string(HELPER_MAX_CAUSE + 1, 'x')}},
        {"too much data", {.call = HelperCall::Read, .data = Repeat(HELPER_MAX_DATA + 1)}},
        {"data on a write", {.call = HelperCall::Write, .data = {1}}},
        {"a handle on a close", {.call = HelperCall::Close, .handle = 1}},
        {"an unknown call", {.call = static_cast<HelperCall>(0)}},
    };
    // A reply may carry a cause only together with a failing status, and call 0 names no call.
    for (const auto& c : replies) {
        EXPECT_TRUE(EncodeReply(c.reply).empty()) << c.name;
    }
}

// Decoders must judge a frame as soon as it shows a fault. A prefix of FF FF 01 00 with no body is
// Malformed from its length alone, not Incomplete, so an oversized length is refused before the
// body is awaited.
TEST(HelperProtocol, DecodersRefuseMalformedFrames) {
    const struct {
        const char* name;
        Bytes frame;
        bool request;  // else a reply
    } cases[] = {
        {"an empty body", Frame({}), true},
        {"a body longer than any frame", {0xFF, 0xFF, 0x01, 0x00}, true},
        {"a length far too large", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"an unknown call", Frame({7, 0, 0, 0, 0}), true},
        {"call zero", Frame({0, 0, 0, 0, 0}), false},
        {"a start cut short", Frame({1, 1, 0, 0}), true},
        {"a start with more", Frame({1, 1, 0, 0, 0, 0}), true},
        {"an address flag of 2", Frame({2, 0, 0, 0, 0, 2, '1'}), true},
        {"text without the address flag", Frame({2, 0, 0, 0, 0, 0, '1'}), true},
        {"a zero byte in the address", Frame({2, 0, 0, 0, 0, 1, '1', 0, '2'}), true},
        {"an address too long", Frame(Join({2, 0, 0, 0, 0, 1}, Repeat(HELPER_MAX_ADDRESS + 1, '1'))), true},
        {"a close with more", Frame({3, 1, 0, 0, 0, 0}), true},
        {"a read of too much", Frame({4, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}), true},
        {"a write without its offset", Frame({5, 1, 0, 0, 0, 0}), true},
        {"an erase cut short", Frame({6, 1, 0, 0, 0, 1}), true},
        {"a reply without its status", Frame({3, 0, 0}), false},
        {"a start's success with a cause", Frame({1, 0, 0, 0, 0, 'x'}), false},
        {"a start's cause too long", Frame(Join({1, 1, 0, 0, 0}, Repeat(HELPER_MAX_CAUSE + 1, 'x'))), false},
        {"an open without its handle", Frame({2, 0, 0, 0, 0, 1, 0}), false},
        {"a read of too much data", Frame(Join({4, 0, 0, 0, 0}, Repeat(HELPER_MAX_DATA + 1))), false},
        {"a write's reply with data", Frame({5, 0, 0, 0, 0, 1}), false},
    };
    for (const auto& c : cases) {
        const FrameState state = c.request ? DecodeRequest(c.frame).state : DecodeReply(c.frame).state;
        EXPECT_EQ(state, FrameState::Malformed) << c.name;
    }
}

}  // namespace
}  // namespace zirkconf
