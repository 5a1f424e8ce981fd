// An in-memory unit for tests: a flash image in memory that records every device call with its
// arguments, can be told to fail any call with a chosen status, and keeps the open address it got.
// Linked by the core's tests, the windows' tests and the core's benchmark (target zirkconf_memory_unit).
// With recording off, a call touches nothing but the image: no heap allocation, and little time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zirkconf/device_access.hpp"

namespace zirkconf::testing {

enum class CallKind { Open, Close, Read, Write, Erase };

struct DeviceCall {
    CallKind kind = CallKind::Open;
    DeviceSession handle = 0;            // the handle given (Open: the handle stored)
    std::optional<std::string> address;  // Open only; nullopt = no address text
    std::uint32_t option = 0;            // Open only
    std::uint32_t offset = 0;            // Read, Write
    std::uint32_t count = 0;             // Read, Write
    std::int32_t block = 0;              // Erase
    TavoStatus status = 0;               // what the call returned

    // Short form for sequence checks, e.g. "open(none,40800000)", "read(4096,4096)", "write(4224,128)",
    // "erase(1)", "close(1)". A failed call ends in "=XXXXXXXX".
    std::string Describe() const;
};

class MemoryUnit final : public DeviceAccess {
public:
    static constexpr DeviceSession OPEN_HANDLE = 1;
    // Status the double returns for calls outside its image or on a wrong handle.
    static constexpr TavoStatus ERR_OUT_OF_RANGE = static_cast<TavoStatus>(0xEEEE0001u);
    static constexpr TavoStatus ERR_BAD_HANDLE = static_cast<TavoStatus>(0xEEEE0002u);

    explicit MemoryUnit(std::size_t flashSize = 8192);

    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) override;
    TavoStatus TAVO_Close(DeviceSession handle) override;
    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override;
    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override;
    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override;

    // Flash that fails to erase without saying so: the erase call succeeds and changes nothing.
    void SetEraseClears(bool clears) { eraseClears_ = clears; }
    // The unit answers no open: the handle stays 0.
    void SetReachable(bool reachable) { reachable_ = reachable; }
    // The call with this index (0 = the first call the unit receives) fails with `status` and changes
    // nothing. For an open, a failure means handle 0; a failed close leaves the session open.
    void FailCall(std::size_t callIndex, TavoStatus status) { failures_[callIndex] = status; }
    // Every later call of this kind fails with `status`, until cleared with ClearFailures().
    void FailEvery(CallKind kind, TavoStatus status) { kindFailures_[kind] = status; }
    void ClearFailures() {
        failures_.clear();
        kindFailures_.clear();
    }

    std::vector<std::uint8_t>& Flash() { return flash_; }
    const std::vector<std::uint8_t>& Flash() const { return flash_; }
    const std::vector<DeviceCall>& Calls() const { return calls_; }
    std::vector<std::string> DescribeCalls() const;
    void ClearCalls() { calls_.clear(); }
    // The address text of the last open; nullopt when it was called without one or not at all.
    const std::optional<std::string>& LastOpenAddress() const { return lastOpenAddress_; }
    bool IsOpen() const { return open_; }
    // Lets a test interleave its own events with the device calls.
    void SetObserver(std::vector<std::string>* log) { log_ = log; }
    // Calls are recorded (Calls(), the observer) unless this is off.
    void SetRecording(bool recording) { recording_ = recording; }

private:
    std::optional<TavoStatus> FailureFor(CallKind kind);
    // Records the call that `fill` describes, unless recording is off; returns `status`.
    template <typename Fill>
    TavoStatus Record(CallKind kind, TavoStatus status, const Fill& fill);
    bool InRange(std::uint64_t offset, std::uint64_t count) const { return offset + count <= flash_.size(); }

    std::vector<std::uint8_t> flash_;
    std::vector<DeviceCall> calls_;
    std::map<std::size_t, TavoStatus> failures_;
    std::map<CallKind, TavoStatus> kindFailures_;
    std::size_t callCount_ = 0;
    bool reachable_ = true;
    bool eraseClears_ = true;
    bool recording_ = true;
    bool open_ = false;
    std::optional<std::string> lastOpenAddress_;
    std::vector<std::string>* log_ = nullptr;
};

}  // namespace zirkconf::testing
