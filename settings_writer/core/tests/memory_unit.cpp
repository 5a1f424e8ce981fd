/*
 * Implements the in-memory flash double. Each TAVO_ call first asks FailureFor whether a failure
 * was scheduled for it, then checks the session, then the range, then does its work on flash_, and
 * finally hands its status to Record. FailureFor counts every call, including failing and
 * unrecorded ones, so FailCall indices follow the order the calls arrive. Record builds a
 * DeviceCall only while recording is on, and also appends its Describe text to the observer log
 * when one is set.
 */
#include "memory_unit.hpp"

#include <algorithm>
#include <cstdio>

namespace zirkconf::testing {

// Formats into a 96-byte stack buffer; snprintf truncates rather than overrunning when an address
// is long.
std::string DeviceCall::Describe() const {
    char text[96];
    switch (kind) {
        case CallKind::Open:
            // A null address prints as "none", and the option prints as eight hex digits. For
            // example, option 0x40800000 with no address gives open(none,40800000).
            std::snprintf(text, sizeof text, "open(%s,%08X)", address ? address->c_str() : "none",
                          static_cast<unsigned>(option));
            break;
        case CallKind::Close: std::snprintf(text, sizeof text, "close(%u)", static_cast<unsigned>(handle)); break;
        case CallKind::Read:
            std::snprintf(text, sizeof text, "read(%u,%u)", static_cast<unsigned>(offset),
                          static_cast<unsigned>(count));
            break;
        case CallKind::Write:
            std::snprintf(text, sizeof text, "write(%u,%u)", static_cast<unsigned>(offset),
                          static_cast<unsigned>(count));
            break;
        case CallKind::Erase: std::snprintf(text, sizeof text, "erase(%d)", static_cast<int>(block)); break;
    }
    std::string out = text;
    // A non-zero status is appended for every kind but Open. For example, a read of 16 bytes at 0
    // that fails out of range gives read(0,16)=EEEE0001.
    if (status != 0 && kind != CallKind::Open) {
        char code[16];
        std::snprintf(code, sizeof code, "=%08X", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
        out += code;
    }
    return out;
}

MemoryUnit::MemoryUnit(std::size_t flashSize) : flash_(flashSize, 0xFF) {}

std::optional<TavoStatus> MemoryUnit::FailureFor(CallKind kind) {
    // Post-increment gives the first call index 0, and the count advances whether or not the call
    // then fails.
    const std::size_t index = callCount_++;
    // The index failure is looked up before the kind failure, so it wins when both apply. Its
    // entry stays in the map, but it can match only once because the count only grows.
    if (const auto it = failures_.find(index); it != failures_.end()) {
        return it->second;
    }
    if (const auto it = kindFailures_.find(kind); it != kindFailures_.end()) {
        return it->second;
    }
    return std::nullopt;
}

// The call is described only when it is recorded: with recording off, a call costs no more than its work.
template <typename Fill>
TavoStatus MemoryUnit::Record(CallKind kind, TavoStatus status, const Fill& fill) {
    if (!recording_) {
        return status;
    }
    DeviceCall call;
    call.kind = kind;
    call.status = status;
    fill(call);
    calls_.push_back(call);
    // The text is added at the moment of the call, so it lands between whatever entries the test
    // pushed before and after.
    if (log_ != nullptr) {
        log_->push_back(call.Describe());
    }
    return status;
}

std::vector<std::string> MemoryUnit::DescribeCalls() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) {
        out.push_back(call.Describe());
    }
    return out;
}

TavoStatus MemoryUnit::TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) {
    // The address is stored before any failure check, so LastOpenAddress also reflects an open
    // that fails.
    lastOpenAddress_ = address != nullptr ? std::optional<std::string>(address) : std::nullopt;
    const auto failure = FailureFor(CallKind::Open);
    TavoStatus status = TAVO_OK;
    // A scheduled status wins over unreachability, and an unreachable unit without one returns
    // ERR_BAD_HANDLE. Either way the handle becomes 0 and open_ is left as it was.
    if (failure || !reachable_) {
        handle = 0;
        status = failure.value_or(ERR_BAD_HANDLE);
    } else {
        handle = OPEN_HANDLE;
        open_ = true;
    }
    // handle is captured by reference, so the record holds the value this call just stored in it.
    return Record(CallKind::Open, status, [&](DeviceCall& call) {
        call.handle = handle;
        call.address = lastOpenAddress_;
        call.option = option;
    });
}

TavoStatus MemoryUnit::TAVO_Close(DeviceSession handle) {
    TavoStatus status = TAVO_OK;
    if (const auto failure = FailureFor(CallKind::Close)) {
        status = *failure;
    } else if (!open_ || handle != OPEN_HANDLE) {
        status = ERR_BAD_HANDLE;
    } else {
        open_ = false;
    }
    return Record(CallKind::Close, status, [&](DeviceCall& call) { call.handle = handle; });
}

TavoStatus MemoryUnit::TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                                      std::uint32_t count) {
    TavoStatus status = TAVO_OK;
    if (const auto failure = FailureFor(CallKind::Read)) {
        status = *failure;
    } else if (!open_ || handle != OPEN_HANDLE) {
        status = ERR_BAD_HANDLE;
    } else if (!InRange(offset, count)) {
        status = ERR_OUT_OF_RANGE;
    } else {
        std::copy_n(flash_.begin() + offset, count, buffer);
    }
    return Record(CallKind::Read, status, [&](DeviceCall& call) {
        call.handle = handle;
        call.offset = offset;
        call.count = count;
    });
}

TavoStatus MemoryUnit::TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                                       std::uint32_t count) {
    TavoStatus status = TAVO_OK;
    if (const auto failure = FailureFor(CallKind::Write)) {
        status = *failure;
    } else if (!open_ || handle != OPEN_HANDLE) {
        status = ERR_BAD_HANDLE;
    } else if (!InRange(offset, count)) {
        status = ERR_OUT_OF_RANGE;
    } else {
        std::copy_n(data, count, flash_.begin() + offset);
    }
    return Record(CallKind::Write, status, [&](DeviceCall& call) {
        call.handle = handle;
        call.offset = offset;
        call.count = count;
    });
}

TavoStatus MemoryUnit::TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) {
    // The block goes through uint32 before widening, so the product is never negative. A negative
    // block is then rejected by the block < 0 test below.
    const std::uint64_t offset = static_cast<std::uint64_t>(static_cast<std::uint32_t>(block)) * FLASH_BLOCK_SIZE;
    TavoStatus status = TAVO_OK;
    if (const auto failure = FailureFor(CallKind::Erase)) {
        status = *failure;
    } else if (!open_ || handle != OPEN_HANDLE) {
        status = ERR_BAD_HANDLE;
    } else if (block < 0 || !InRange(offset, FLASH_BLOCK_SIZE)) {
        status = ERR_OUT_OF_RANGE;
    } else if (eraseClears_) {
        // Erased bytes become 0xFF, the same value the constructor gives new flash.
        std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(offset), FLASH_BLOCK_SIZE, std::uint8_t{0xFF});
    }
    return Record(CallKind::Erase, status, [&](DeviceCall& call) {
        call.handle = handle;
        call.block = block;
    });
}

}  // namespace zirkconf::testing
