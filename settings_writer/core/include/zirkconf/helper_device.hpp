// A device library served by a helper process: each call of the device is one request and one reply over a
// channel to the helper (helper_protocol.hpp). Every wait is bounded. A helper that dies, answers what was not
// asked or does not answer in time fails the call with HELPER_FAILED (an open with handle 0), and from then on
// every call fails at once: the helper is not waited for again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "zirkconf/device_access.hpp"
#include "zirkconf/device_library.hpp"

namespace zirkconf {

// The status of a call that the helper did not answer, or answered with nonsense ("HLPR").
inline constexpr TavoStatus HELPER_FAILED = static_cast<TavoStatus>(0x484C5052u);

// The bytes to and from the helper process.
class HelperChannel {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    struct Received {
        std::size_t count = 0;  // 0 and not closed: nothing came before the deadline
        bool closed = false;    // the helper's output has ended
    };

    virtual ~HelperChannel() = default;
    // Sends all of `bytes`; false when the helper cannot take them (it has ended).
    virtual bool Write(std::span<const std::uint8_t> bytes, Deadline deadline) = 0;
    // Some bytes into `into`, waiting no longer than `deadline`.
    virtual Received Read(std::span<std::uint8_t> into, Deadline deadline) = 0;
    virtual bool Alive() = 0;
};

struct HelperTimeouts {
    // Reaching a unit over a LAN may take seconds, its library's own retries included.
    std::chrono::milliseconds start{15000};
    std::chrono::milliseconds open{30000};
    std::chrono::milliseconds call{10000};
};

// Asks the helper behind `channel` whether it loaded its library: a device that makes its calls through it, or
// none and the cause in Japanese for the message that names the file.
LoadedLibrary StartHelperDevice(std::unique_ptr<HelperChannel> channel, const HelperTimeouts& timeouts = {});

}  // namespace zirkconf
