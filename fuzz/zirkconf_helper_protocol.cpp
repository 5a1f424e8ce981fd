// The pipe protocol between Zirkconf and its device helper. Any bytes: a frame either decoder accepts encodes
// back to exactly its bytes (one form per message, nothing trusted that the encoder would not write). A message
// built from the bytes: it encodes unless it breaks a bound of the small model below, and decodes to itself.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "zirkconf/helper_protocol.hpp"

namespace {

using namespace zirkconf;

// Hands out the input's bytes in order, so that every input, even an empty one, yields a whole
// message; once the bytes run out, each further piece reads as zero.
class Take {
public:
    Take(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t Word() {
        std::uint32_t value = 0;
        // At most four bytes are consumed; a short tail fills only the first n bytes of value, and
        // the rest stay zero.
        const std::size_t n = size_ < 4 ? size_ : 4;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    // Consumes the same four bytes as Word and keeps only the low eight bits of the value built
    // from them.
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Word() & 0xFF); }
    // Only the bytes that Word and Byte have not consumed; empty when they took them all.
    std::vector<std::uint8_t> Rest() { return {data_, data_ + size_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A frame may stop before the end of the bytes, so only the `used` prefix must come back from the
// encoder; states other than Complete are not checked here.
void Reencodes(std::span<const std::uint8_t> bytes) {
    const auto request = DecodeRequest(bytes);
    if (request.state == FrameState::Complete) {
        FUZZ_CHECK(EncodeRequest(request.message) ==
                   std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + request.used));
    }
    const auto reply = DecodeReply(bytes);
    if (reply.state == FrameState::Complete) {
        FUZZ_CHECK(EncodeReply(reply.message) == std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + reply.used));
    }
}

void RoundTrips(const std::uint8_t* data, std::size_t size) {
    Take take(data, size);
    // Values 0 and 7 still go through both encoders, which must refuse them, because fits stays
    // false for them.
    const std::uint8_t call = take.Byte() % 8;  // 0 and 7: no call
    const std::uint32_t a = take.Word();
    const std::uint32_t b = take.Word();
    const std::uint8_t flags = take.Byte();
    const std::vector<std::uint8_t> rest = take.Rest();
    const std::string text(rest.begin(), rest.end());

    HelperRequest request{.call = static_cast<HelperCall>(call)};
    bool fits = call >= 1 && call <= 6;
    switch (call) {
        case 1: request.version = a; break;
        case 2:
            request.option = a;
            if (flags & 1) {
                request.address = text;
                // The address is set only when bit 0 of flags is set, and it fits only at 255
                // bytes or fewer with no zero byte.
                fits = text.size() <= 255 && text.find('\0') == std::string::npos;
            }
            break;
        case 3: request.handle = a; break;
        case 4:
            request.handle = a;
            request.offset = b;
            // For example, 10 rest bytes with flags & 7 equal to 3 give a count of 80; a count
            // above 65536 must be refused.
            request.count = static_cast<std::uint32_t>(rest.size()) << (flags & 7);
            fits = request.count <= 65536;
            break;
        case 5:
            request.handle = a;
            request.offset = b;
            request.data = rest;
            break;
        case 6:
            request.handle = a;
            // b's bits are read as a signed value, so negative blocks are sent as well.
            request.block = static_cast<std::int32_t>(b);
            break;
        default: break;
    }
    // A field the call does not have is never sent.
    if (flags & 0x80) {
        // For calls 1 and 2 and the no-call values, the handle changes from what it held, and the
        // message must then be refused; for calls 3 to 6 it stays as set.
        request.handle ^= (call == 3 || call == 4 || call == 5 || call == 6) ? 0 : 1;
        fits = fits && (call == 3 || call == 4 || call == 5 || call == 6);
    }
    const std::vector<std::uint8_t> encoded = EncodeRequest(request);
    // The encoder signals refusal with an empty vector, so an empty result must match exactly the
    // messages the model says break a bound.
    FUZZ_CHECK(encoded.empty() != fits);
    if (fits) {
        const auto decoded = DecodeRequest(encoded);
        FUZZ_CHECK(decoded.state == FrameState::Complete && decoded.used == encoded.size() &&
                   decoded.message == request);
    }

    // The status is a's bits read as signed, so the reply sees negative statuses too.
    HelperReply reply{.call = static_cast<HelperCall>(call), .status = static_cast<std::int32_t>(a)};
    fits = call >= 1 && call <= 6;
    if (call == 1) {
        reply.cause = text;
        // An empty cause always fits, even with status 0; a non-empty one needs a nonzero status
        // and at most 4096 bytes.
        fits = text.empty() || (a != 0 && text.size() <= 4096);
    } else if (call == 2) {
        reply.handle = b;
    } else if (call == 4) {
        reply.data = rest;
    }
    const std::vector<std::uint8_t> answer = EncodeReply(reply);
    FUZZ_CHECK(answer.empty() != fits);
    if (fits) {
        const auto decoded = DecodeReply(answer);
        FUZZ_CHECK(decoded.state == FrameState::Complete && decoded.used == answer.size() && decoded.message == reply);
    }
}

}  // namespace

// Both checks run on every input: first the raw bytes as frames, then a message built from them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reencodes({data, size});
    RoundTrips(data, size);
    return 0;
}
