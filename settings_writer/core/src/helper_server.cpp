/*
 * Answers decoded requests by calling the loaded device library and encoding its results, and
 * ServeHelper drives that over a byte stream. ServeHelper buffers incoming bytes, decodes one
 * request, answers it, and writes the reply. It returns 0 when the stream ends cleanly or the
 * reply cannot be written, and 2 on a broken, unanswerable or truncated request.
 */
#include "zirkconf/helper_server.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace zirkconf {

std::vector<std::uint8_t> HelperServer::Answer(const HelperRequest& request) {
    HelperReply reply{.call = request.call};
    if (request.call == HelperCall::Start) {
        if (request.version != HELPER_PROTOCOL_VERSION) {
            reply.status = -1;
            reply.cause = "補助プログラムの版が Zirkconf と合いません。";
        } else if (!loaded_.device) {
            reply.status = -1;
            // Cut to HELPER_MAX_CAUSE, because EncodeReply would refuse a longer cause and the
            // reply would be empty.
            reply.cause = loaded_.cause.substr(0, HELPER_MAX_CAUSE);
        }
        return EncodeReply(reply);
    }
    // Only Start is answered without a device; any other call gets an empty reply, which makes
    // ServeHelper stop with 2.
    if (!loaded_.device) return {};
    DeviceAccess& device = *loaded_.device;
    switch (request.call) {
        case HelperCall::Open: {
            DeviceSession handle = 0;
            reply.status =
                device.TAVO_OpenA(handle, request.address ? request.address->c_str() : nullptr, request.option);
            reply.handle = handle;
            break;
        }
        case HelperCall::Close: reply.status = device.TAVO_Close(request.handle); break;
        case HelperCall::Read:
            // Sized to count up front so the library writes into it; the decoder already capped
            // count at HELPER_MAX_DATA.
            reply.data.assign(request.count, 0);
            reply.status = device.TAVO_FlashRead(request.handle, request.offset, reply.data.data(), request.count);
            break;
        case HelperCall::Write:
            reply.status = device.TAVO_FlashWrite(request.handle, request.offset, request.data.data(),
                                                  static_cast<std::uint32_t>(request.data.size()));
            break;
        case HelperCall::Erase: reply.status = device.TAVO_FlashEraseBlk(request.handle, request.block); break;
        case HelperCall::Start: break;
    }
    return EncodeReply(reply);
}

int ServeHelper(HelperServer& server, const std::function<std::size_t(std::span<std::uint8_t>)>& read,
                const std::function<bool(std::span<const std::uint8_t>)>& write) {
    std::vector<std::uint8_t> pending;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    // One request waits at a time: Zirkconf sends the next only after this one's reply.
    for (;;) {
        // Decodes before reading, so a second request already waiting in pending is served without
        // blocking on read.
        auto decoded = DecodeRequest(pending);
        while (decoded.state == FrameState::Incomplete) {
            const std::size_t got = read(chunk);
            // A read of zero ends the stream: clean if nothing is buffered, 2 if a partial frame
            // is left over.
            if (got == 0) return pending.empty() ? 0 : 2;
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
            decoded = DecodeRequest(pending);
        }
        if (decoded.state == FrameState::Malformed) return 2;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(decoded.used));
        const std::vector<std::uint8_t> reply = server.Answer(decoded.message);
        if (reply.empty()) return 2;
        // A failed write ends the loop with 0.
        if (!write(reply)) return 0;
    }
}

}  // namespace zirkconf
