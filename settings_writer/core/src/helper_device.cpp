/*
 * Forwards the five device calls to a helper program over a HelperChannel, one request and one
 * reply per call. Ask runs a single exchange under one deadline and sorts its result into Exchange
 * values. HelperDevice turns any failed exchange into HELPER_FAILED and marks itself broken, and
 * from then on it fails every call without using the channel. StartHelperDevice performs the Start
 * handshake, carrying the protocol version, before it hands out a device that owns the channel.
 */
#include "zirkconf/helper_device.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "zirkconf/helper_protocol.hpp"

namespace zirkconf {

namespace {

using Clock = std::chrono::steady_clock;

// Answered means a complete reply to the call that was asked. Ended means the channel closed or
// the write failed. NoAnswer means the deadline passed with nothing read. Garbage covers
// malformed, stray, trailing or mismatched bytes.
enum class Exchange { Answered, Ended, NoAnswer, Garbage };

// One request and its reply, each wait ending by the deadline.
Exchange Ask(HelperChannel& channel, const HelperRequest& request, std::chrono::milliseconds timeout,
             HelperReply& reply) {
    // A single deadline bounds the write and every read together, so `timeout` limits the whole
    // exchange.
    const auto deadline = Clock::now() + timeout;
    const std::vector<std::uint8_t> frame = EncodeRequest(request);
    if (frame.empty()) return Exchange::Garbage;  // callers check the bounds first
    // Bytes before the request answer nothing asked: the helper is out of step.
    std::array<std::uint8_t, 1> stray{};
    // A deadline of now only picks up bytes that are already waiting; it does not wait for more.
    if (const auto early = channel.Read(stray, Clock::now()); early.count != 0) return Exchange::Garbage;
    if (!channel.Write(frame, deadline)) return Exchange::Ended;
    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    // Each round takes at least one byte or ends: a frame's bound bounds the rounds.
    for (std::size_t round = 0; round <= HELPER_FRAME_HEADER + HELPER_MAX_BODY; ++round) {
        const auto decoded = DecodeReply(received);
        if (decoded.state == FrameState::Malformed) return Exchange::Garbage;
        if (decoded.state == FrameState::Complete) {
            // One reply and nothing after it, for the call asked.
            if (decoded.used != received.size() || decoded.message.call != request.call) return Exchange::Garbage;
            reply = decoded.message;
            return Exchange::Answered;
        }
        // Never more than the rest of the frame, so that bytes sent after it are seen as such.
        std::size_t wanted = HELPER_FRAME_HEADER - std::min(received.size(), HELPER_FRAME_HEADER);
        // Once the whole header is in, the decoder still wants the body, and `wanted` becomes the
        // bytes left in the frame.
        if (wanted == 0) {
            // The length, little-endian, is within bounds: the decoder has refused any other.
            const std::size_t length =
                received[0] | (received[1] << 8) | (received[2] << 16) | (static_cast<std::size_t>(received[3]) << 24);
            wanted = HELPER_FRAME_HEADER + length - received.size();
        }
        // Reads are capped at the 16 KiB chunk, so a larger body takes several rounds.
        const auto got = channel.Read(std::span(chunk).first(std::min(wanted, chunk.size())), deadline);
        if (got.count == 0) return got.closed ? Exchange::Ended : Exchange::NoAnswer;
        received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got.count));
    }
    // This is reached only when the rounds run out without a complete frame.
    return Exchange::Garbage;
}

class HelperDevice final : public DeviceAccess {
public:
    HelperDevice(std::unique_ptr<HelperChannel> channel, const HelperTimeouts& timeouts)
        : channel_(std::move(channel)), timeouts_(timeouts) {}

    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) override {
        // Every failure path, including an address that is too long, leaves the handle at 0.
        handle = 0;
        HelperRequest request{.call = HelperCall::Open, .option = option};
        if (address != nullptr) {
            request.address = address;
            // An oversized address fails before anything is sent, and it does not mark the device
            // broken.
            if (request.address->size() > HELPER_MAX_ADDRESS) return HELPER_FAILED;
        }
        HelperReply reply;
        // Open waits for timeouts_.open, and every other call waits for timeouts_.call.
        if (!Call(request, timeouts_.open, reply)) return HELPER_FAILED;
        handle = reply.handle;
        return reply.status;
    }

    TavoStatus TAVO_Close(DeviceSession handle) override {
        HelperReply reply;
        if (!Call({.call = HelperCall::Close, .handle = handle}, timeouts_.call, reply)) return HELPER_FAILED;
        return reply.status;
    }

    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        // An oversized count fails without sending and leaves the device usable.
        if (count > HELPER_MAX_DATA) return HELPER_FAILED;
        HelperReply reply;
        if (!Call({.call = HelperCall::Read, .handle = handle, .offset = offset, .count = count}, timeouts_.call,
                  reply)) {
            return HELPER_FAILED;
        }
        // A reply whose data length differs from count breaks the device, so the buffer only ever
        // receives exactly count bytes.
        if (reply.data.size() != count) {
            Break();
            return HELPER_FAILED;
        }
        // The data is copied whenever its size matches, even when the reply's status is a failure.
        std::copy(reply.data.begin(), reply.data.end(), buffer);
        return reply.status;
    }

    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        if (count > HELPER_MAX_DATA) return HELPER_FAILED;
        HelperReply reply;
        if (!Call({.call = HelperCall::Write, .handle = handle, .offset = offset, .data = {data, data + count}},
                  timeouts_.call, reply)) {
            return HELPER_FAILED;
        }
        return reply.status;
    }

    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        HelperReply reply;
        if (!Call({.call = HelperCall::Erase, .handle = handle, .block = block}, timeouts_.call, reply)) {
            return HELPER_FAILED;
        }
        return reply.status;
    }

private:
    bool Call(const HelperRequest& request, std::chrono::milliseconds timeout, HelperReply& reply) {
        // The channel's liveness is checked before every call, and a dead channel also breaks the
        // device.
        if (broken_ || !channel_->Alive()) {
            Break();
            return false;
        }
        if (Ask(*channel_, request, timeout, reply) != Exchange::Answered) {
            Break();
            return false;
        }
        return true;
    }
    // The helper is not asked again: a late reply would answer the wrong call.
    void Break() { broken_ = true; }

    std::unique_ptr<HelperChannel> channel_;
    HelperTimeouts timeouts_;
    // Nothing resets this flag, so once it is set the device stays unusable for its lifetime.
    bool broken_ = false;
};

}  // namespace

LoadedLibrary StartHelperDevice(std::unique_ptr<HelperChannel> channel, const HelperTimeouts& timeouts) {
    if (!channel || !channel->Alive()) return {nullptr, "補助プログラムを起動できません。"};
    HelperReply reply;
    switch (Ask(*channel, {.call = HelperCall::Start, .version = HELPER_PROTOCOL_VERSION}, timeouts.start, reply)) {
        case Exchange::Answered: break;
        case Exchange::Ended: return {nullptr, "補助プログラムが終了しました。"};
        case Exchange::NoAnswer: return {nullptr, "補助プログラムが応答しません。"};
        case Exchange::Garbage: return {nullptr, "補助プログラムの応答が正しくありません。"};
    }
    // A non-zero Start status means the helper refused. Its own cause text is shown when it sent
    // one.
    if (reply.status != 0) {
        return {nullptr, reply.cause.empty() ? std::string("補助プログラムがライブラリを使えません。") : reply.cause};
    }
    return {std::make_unique<HelperDevice>(std::move(channel), timeouts), {}};
}

}  // namespace zirkconf
