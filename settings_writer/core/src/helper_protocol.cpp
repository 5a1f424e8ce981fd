/*
 * Turns Zirkconf's requests to the helper, and the helper's replies, into length-prefixed frames
 * and back again. A frame is a four-byte little-endian body length followed by the body. The
 * body's first byte is the call, replies add a 32-bit status, and the remaining fields depend on
 * the call. Writer builds a body and Frame adds the prefix; Body finds the first frame in a byte
 * stream and Reader takes its body apart field by field. The encoders return an empty vector for
 * anything the decoders would refuse, and the decoders report Incomplete, Malformed, or Complete
 * with the number of bytes used.
 */
#include "zirkconf/helper_protocol.hpp"

#include <utility>

namespace zirkconf {

namespace {

// Accumulates a frame body; nothing is length-checked here, since the limits are enforced by the
// encoders before writing.
class Writer {
public:
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    // Least significant byte first, so 0x01020304 is written as 04 03 02 01.
    void Word(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void Rest(std::span<const std::uint8_t> rest) { bytes_.insert(bytes_.end(), rest.begin(), rest.end()); }
    void Rest(const std::string& rest) { bytes_.insert(bytes_.end(), rest.begin(), rest.end()); }
    // The frame: the body's length before the body.
    std::vector<std::uint8_t> Frame() const {
        Writer frame;
        // The length counts the body only, not the four length bytes in front of it.
        frame.Word(static_cast<std::uint32_t>(bytes_.size()));
        frame.Rest(bytes_);
        return std::move(frame.bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Consumes fields from the front of a body; a read that lacks enough bytes returns false and
// leaves the remaining span untouched.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
    bool Byte(std::uint8_t& value) {
        if (body_.empty()) return false;
        value = body_[0];
        body_ = body_.subspan(1);
        return true;
    }
    bool Word(std::uint32_t& value) {
        if (body_.size() < 4) return false;
        value = 0;
        // Rebuilds the little-endian value from the highest byte down, so bytes 04 03 02 01 give
        // 0x01020304.
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | body_[static_cast<std::size_t>(i)];
        }
        body_ = body_.subspan(4);
        return true;
    }
    bool Signed(std::int32_t& value) {
        std::uint32_t word = 0;
        if (!Word(word)) return false;
        value = static_cast<std::int32_t>(word);
        return true;
    }
    std::span<const std::uint8_t> Rest() { return std::exchange(body_, {}); }
    bool AtEnd() const { return body_.empty(); }

private:
    std::span<const std::uint8_t> body_;
};

// Accepts every byte value from Start through Erase inclusive, relying on the calls being numbered
// in that one run.
bool KnownCall(std::uint8_t value) {
    return value >= static_cast<std::uint8_t>(HelperCall::Start) &&
           value <= static_cast<std::uint8_t>(HelperCall::Erase);
}

// The body of the first frame, or the state that stops before one.
FrameState Body(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& body) {
    // An impossible length (zero or over HELPER_MAX_BODY) is refused before waiting for more
    // bytes, which could never make it valid.
    if (bytes.size() < HELPER_FRAME_HEADER) return FrameState::Incomplete;
    std::uint32_t length = 0;
    Reader(bytes.first(HELPER_FRAME_HEADER)).Word(length);
    if (length == 0 || length > HELPER_MAX_BODY) return FrameState::Malformed;
    // Cannot underflow after the check above; any bytes past this frame belong to the next one and
    // are left alone.
    if (bytes.size() - HELPER_FRAME_HEADER < length) return FrameState::Incomplete;
    body = bytes.subspan(HELPER_FRAME_HEADER, length);
    return FrameState::Complete;
}

bool ValidAddress(const std::string& address) {
    // The server hands the address to the device as a C string, so an embedded NUL would silently
    // shorten it.
    return address.size() <= HELPER_MAX_ADDRESS && address.find('\0') == std::string::npos;
}

template <typename Message>
DecodedFrame<Message> Decoded(bool valid, Message message, std::span<const std::uint8_t> body) {
    if (!valid) return {FrameState::Malformed, {}, 0};
    // Used is the whole frame, so a caller holding several frames in one buffer can drop exactly
    // this one.
    return {FrameState::Complete, std::move(message), HELPER_FRAME_HEADER + body.size()};
}

}  // namespace

std::vector<std::uint8_t> EncodeRequest(const HelperRequest& request) {
    // Only the one form the decoder takes: a field the call does not have must be at its default.
    HelperRequest only{.call = request.call};
    Writer body;
    body.Byte(static_cast<std::uint8_t>(request.call));
    switch (request.call) {
        case HelperCall::Start:
            only.version = request.version;
            body.Word(request.version);
            break;
        case HelperCall::Open:
            if (request.address && !ValidAddress(*request.address)) return {};
            only.option = request.option;
            only.address = request.address;
            body.Word(request.option);
            // A flag byte, then the address bytes with neither length nor terminator: they run to
            // the end of the body.
            body.Byte(request.address ? 1 : 0);
            if (request.address) body.Rest(*request.address);
            break;
        case HelperCall::Close:
            only.handle = request.handle;
            body.Word(request.handle);
            break;
        case HelperCall::Read:
            if (request.count > HELPER_MAX_DATA) return {};
            only.handle = request.handle;
            only.offset = request.offset;
            only.count = request.count;
            body.Word(request.handle);
            body.Word(request.offset);
            body.Word(request.count);
            break;
        case HelperCall::Write:
            if (request.data.size() > HELPER_MAX_DATA) return {};
            only.handle = request.handle;
            only.offset = request.offset;
            only.data = request.data;
            body.Word(request.handle);
            body.Word(request.offset);
            body.Rest(request.data);
            break;
        case HelperCall::Erase:
            only.handle = request.handle;
            only.block = request.block;
            body.Word(request.handle);
            // The signed block travels as its bit pattern; Signed in the decoder reverses it, so
            // -1 goes out as 0xFFFFFFFF and comes back as -1.
            body.Word(static_cast<std::uint32_t>(request.block));
            break;
        // An empty vector is the failure signal; no real frame is empty, because each has the
        // length word and a call byte.
        default: return {};
    }
    // Any field the call does not carry but that holds a non-default value, such as an offset on a
    // Close, makes the copy differ, so the request is refused instead of being silently dropped.
    if (!(only == request)) return {};
    return body.Frame();
}

std::vector<std::uint8_t> EncodeReply(const HelperReply& reply) {
    HelperReply only{.call = reply.call, .status = reply.status};
    Writer body;
    body.Byte(static_cast<std::uint8_t>(reply.call));
    body.Word(static_cast<std::uint32_t>(reply.status));
    switch (reply.call) {
        case HelperCall::Start:
            // A cause only for a library that cannot be used.
            if (reply.cause.size() > HELPER_MAX_CAUSE || (reply.status == 0 && !reply.cause.empty())) return {};
            only.cause = reply.cause;
            body.Rest(reply.cause);
            break;
        case HelperCall::Open:
            only.handle = reply.handle;
            body.Word(reply.handle);
            break;
        case HelperCall::Read:
            if (reply.data.size() > HELPER_MAX_DATA) return {};
            only.data = reply.data;
            body.Rest(reply.data);
            break;
        case HelperCall::Close:
        case HelperCall::Write:
        case HelperCall::Erase: break;
        default: return {};
    }
    if (!(only == reply)) return {};
    return body.Frame();
}

DecodedFrame<HelperRequest> DecodeRequest(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> body;
    if (const FrameState state = Body(bytes, body); state != FrameState::Complete) return {state, {}, 0};
    Reader in(body);
    HelperRequest request;
    std::uint8_t call = 0;
    // Cannot fail: Body refuses a zero length, so the body holds at least the call byte.
    in.Byte(call);
    if (!KnownCall(call)) return {FrameState::Malformed, {}, 0};
    request.call = static_cast<HelperCall>(call);
    bool valid = false;
    switch (request.call) {
        case HelperCall::Start: valid = in.Word(request.version) && in.AtEnd(); break;
        case HelperCall::Open: {
            std::uint8_t hasAddress = 0;
            // If a read fails, hasAddress stays 0 and the rest is still taken, but valid is
            // already false.
            valid = in.Word(request.option) && in.Byte(hasAddress) && hasAddress <= 1;
            const auto rest = in.Rest();
            if (hasAddress == 1) {
                request.address.emplace(rest.begin(), rest.end());
                valid = valid && ValidAddress(*request.address);
            } else {
                valid = valid && rest.empty();
            }
            break;
        }
        case HelperCall::Close: valid = in.Word(request.handle) && in.AtEnd(); break;
        case HelperCall::Read:
            valid = in.Word(request.handle) && in.Word(request.offset) && in.Word(request.count) && in.AtEnd() &&
                    request.count <= HELPER_MAX_DATA;
            break;
        case HelperCall::Write: {
            valid = in.Word(request.handle) && in.Word(request.offset);
            const auto rest = in.Rest();
            // The data is whatever follows the offset, possibly nothing, with no length of its
            // own.
            request.data.assign(rest.begin(), rest.end());
            break;
        }
        case HelperCall::Erase: valid = in.Word(request.handle) && in.Signed(request.block) && in.AtEnd(); break;
    }
    return Decoded(valid, std::move(request), body);
}

DecodedFrame<HelperReply> DecodeReply(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> body;
    if (const FrameState state = Body(bytes, body); state != FrameState::Complete) return {state, {}, 0};
    Reader in(body);
    HelperReply reply;
    std::uint8_t call = 0;
    in.Byte(call);
    // Every reply, whatever its call, must carry the status word.
    if (!KnownCall(call) || !in.Signed(reply.status)) return {FrameState::Malformed, {}, 0};
    reply.call = static_cast<HelperCall>(call);
    bool valid = false;
    switch (reply.call) {
        case HelperCall::Start: {
            const auto rest = in.Rest();
            reply.cause.assign(rest.begin(), rest.end());
            // Mirrors the encoder's rule: a cause may appear only with a nonzero status.
            valid = reply.cause.size() <= HELPER_MAX_CAUSE && (reply.status != 0 || reply.cause.empty());
            break;
        }
        case HelperCall::Open: valid = in.Word(reply.handle) && in.AtEnd(); break;
        case HelperCall::Read: {
            const auto rest = in.Rest();
            reply.data.assign(rest.begin(), rest.end());
            valid = reply.data.size() <= HELPER_MAX_DATA;
            break;
        }
        case HelperCall::Close:
        case HelperCall::Write:
        case HelperCall::Erase: valid = in.AtEnd(); break;
    }
    return Decoded(valid, std::move(reply), body);
}

}  // namespace zirkconf
