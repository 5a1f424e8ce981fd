/*
 * Tests the device that reaches the unit through a helper process, with a HelperServer standing in
 * for that process on the test's own thread. FakeHelper decodes each request the device writes and
 * has the server answer it through Forward onto a MemoryUnit the test keeps. It queues the reply
 * bytes for the device's later reads, bending them by a Fault from a chosen request index on. The
 * fixture's `requests` counter numbers every request, so a test can aim a fault at one call and
 * later check that a broken helper was not asked again. The last tests cover the causes
 * StartHelperDevice gives for a missing device, the server's answers to Start, and ServeHelper's
 * loop over input that arrives in pieces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory_unit.hpp"
#include "recording_window.hpp"
#include "zirkconf/helper_device.hpp"
#include "zirkconf/helper_server.hpp"
#include "zirkconf/transfer.hpp"

namespace zirkconf {
namespace {

using testing::MemoryUnit;
using testing::RecordingWindow;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Hands the calls on to a unit the test keeps.
class Forward final : public DeviceAccess {
public:
    // Holds only a reference, so the unit must outlive it; this lets the HelperServer own a
    // DeviceAccess through LoadedLibrary while the test still keeps, arranges and inspects the
    // unit itself.
    explicit Forward(DeviceAccess& to) : to_(to) {}
    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) override {
        return to_.TAVO_OpenA(handle, address, option);
    }
    TavoStatus TAVO_Close(DeviceSession handle) override { return to_.TAVO_Close(handle); }
    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        return to_.TAVO_FlashRead(handle, offset, buffer, count);
    }
    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        return to_.TAVO_FlashWrite(handle, offset, data, count);
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        return to_.TAVO_FlashEraseBlk(handle, block);
    }

private:
    DeviceAccess& to_;
};

// How the helper misbehaves from one request on.
enum class Fault {
    None,
    Dies,       // its output ends instead of a reply
    Gone,       // it has ended before the request: it cannot take it
    Silent,     // no reply until the deadline
    Garbage,    // a length no frame has
    WrongCall,  // a reply to another call
    MoreAfter,  // the reply and then more
    Trickle,    // the right reply, one byte per read (not a fault)
    ShortRead,  // a read's reply with fewer bytes than asked
};

// The helper process as the device sees it: a HelperServer over the test's unit, in this thread.
class FakeHelper final : public HelperChannel {
public:
    // `requests` points at a counter owned outside, so the test can read how many requests were
    // written. Index 0 is the start request, so a `faultyRequest` of 1 is the first call after it.
    FakeHelper(DeviceAccess& unit, std::size_t faultyRequest, Fault fault, int* requests)
        : server_(LoadedLibrary{std::make_unique<Forward>(unit), {}}),
          faultyRequest_(faultyRequest),
          fault_(fault),
          requests_(requests) {}

    bool Write(std::span<const std::uint8_t> bytes, Deadline) override {
        // Counted before the Gone check, so a request that is refused still counts as asked; the
        // later check that a broken helper gets no more requests depends on this.
        const std::size_t index = static_cast<std::size_t>((*requests_)++);
        // Once reached, the fault applies to this request and to every later one, not just one.
        const bool faulty = fault_ != Fault::None && index >= faultyRequest_;
        if (faulty && fault_ == Fault::Gone) {
            gone_ = true;
            return false;
        }
        // Except for Gone, the server answers the real request before any fault bends the reply.
        // The unit has therefore done the call even under Dies or Silent; only its answer is lost.
        const auto decoded = DecodeRequest(bytes);
        EXPECT_EQ(decoded.state, FrameState::Complete);
        EXPECT_EQ(decoded.used, bytes.size());
        Bytes reply = server_.Answer(decoded.message);
        // Reset for each reply, so Read hands out single bytes only while the current reply came
        // under a Trickle fault.
        trickle_ = false;
        if (faulty) {
            switch (fault_) {
                case Fault::Dies:
                    // Dies both drops the reply and marks the helper gone, so Read reports the end
                    // of output at once instead of waiting out the deadline.
                    gone_ = true;
                    reply.clear();
                    break;
                case Fault::Silent: reply.clear(); break;
                // Four 0xFF bytes form a length prefix too large for any frame, followed by one
                // more byte.
                case Fault::Garbage: reply = {0xFF, 0xFF, 0xFF, 0xFF, 0}; break;
                case Fault::WrongCall:
                    // Picks a call that cannot match the request: a Close is answered as a Write,
                    // and any other call as a Close, with every other reply field left at its
                    // default.
                    reply = EncodeReply(
                        {.call = decoded.message.call == HelperCall::Close ? HelperCall::Write : HelperCall::Close});
                    break;
                // One stray byte after a complete reply; it stays queued ahead of whatever the
                // next request brings.
                case Fault::MoreAfter: reply.push_back(0); break;
                case Fault::Trickle: trickle_ = true; break;
                case Fault::ShortRead:
                    // Only Read replies are shortened; other replies pass unchanged. The reply is
                    // decoded, its last data byte is dropped and it is encoded again, so the frame
                    // stays well formed but carries one byte fewer than was asked.
                    if (decoded.message.call == HelperCall::Read) {
                        HelperReply shorter = DecodeReply(reply).message;
                        shorter.data.pop_back();
                        reply = EncodeReply(shorter);
                    }
                    break;
                case Fault::None:
                case Fault::Gone: break;
            }
        }
        // Appended rather than replacing, so bytes left over from an earlier reply are read before
        // this one.
        pending_.insert(pending_.end(), reply.begin(), reply.end());
        return true;
    }

    Received Read(std::span<std::uint8_t> into, Deadline deadline) override {
        // With nothing queued, a gone helper reports the end of output (second member true) right
        // away, while a live one sleeps to the deadline and reports zero bytes, as a silent pipe
        // would.
        if (pending_.empty()) {
            if (gone_) return {0, true};
            std::this_thread::sleep_until(deadline);
            return {0, false};
        }
        // For example, a 12-byte queued reply read into a 64-byte span comes back whole in one
        // call; with trickle set, it takes 12 calls of one byte each.
        const std::size_t count = std::min(trickle_ ? std::size_t{1} : into.size(), pending_.size());
        std::copy_n(pending_.begin(), count, into.begin());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return {count, false};
    }

    bool Alive() override { return !gone_; }

private:
    HelperServer server_;
    std::size_t faultyRequest_;
    Fault fault_;
    int* requests_;
    std::deque<std::uint8_t> pending_;
    bool gone_ = false;
    bool trickle_ = false;
};

// Used for all three helper timeouts and as the bound on how long calls after a failure may take.
// A device that waited out one more deadline on a broken helper would need at least this long.
constexpr auto SHORT = std::chrono::milliseconds(100);
const HelperTimeouts TIMEOUTS{SHORT, SHORT, SHORT};

class HelperDeviceTest : public ::testing::Test {
public:
    // The device through a helper whose request `faultyRequest` on (0: the start) meets `fault`.
    std::unique_ptr<DeviceAccess> Start(Fault fault = Fault::None, std::size_t faultyRequest = 0) {
        // The FakeHelper shares the fixture's unit and counter, so a test can set up or inspect
        // flash directly while its calls go through the device. The check demands exactly one of a
        // device or a cause.
        LoadedLibrary loaded =
            StartHelperDevice(std::make_unique<FakeHelper>(unit, faultyRequest, fault, &requests), TIMEOUTS);
        EXPECT_EQ(loaded.device != nullptr, loaded.cause.empty()) << loaded.cause;
        return std::move(loaded.device);
    }

    MemoryUnit unit;
    int requests = 0;
};

// The same window sequence runs once straight on `direct` and once through the helper onto `unit`.
// The window logs and the unit's call descriptions must match, and so must the final flash
// contents.
TEST_F(HelperDeviceTest, TransfersMakeTheSameCallsAndImageAsTheUnitItself) {
    // The window's writes (the second one finds a record and asks nothing) and a read, once straight into a
    // unit and once through the helper into another.
    const auto run = [](DeviceAccess& device, MemoryUnit& into) {
        std::vector<std::string> log;
        RecordingWindow window{log};
        window.controls.serverPort = 2323;
        window.controls.clientEnabled = true;
        window.controls.remoteServer = "192.168.0.200";
        window.connection.autoAddress = 0;
        window.connection.deviceAddress = 0x0A00A8C0u;
        window.Write(device);
        window.Write(device);
        window.Read(device);
        return std::make_pair(log, into.DescribeCalls());
    };
    MemoryUnit direct;
    const auto expected = run(direct, direct);
    const auto device = Start();
    ASSERT_TRUE(device);
    EXPECT_EQ(run(*device, unit), expected);
    EXPECT_EQ(unit.Flash(), direct.Flash());
}

TEST_F(HelperDeviceTest, StatusesHandlesAndDataComeBackAsTheLibraryGaveThem) {
    const auto device = Start();
    ASSERT_TRUE(device);
    // Four bytes past 4096, so an eight-byte read at 4096 must put it in buffer index 4.
    unit.Flash()[4100] = 0x5A;
    DeviceSession handle = 0;
    EXPECT_EQ(device->TAVO_OpenA(handle, "127.0.0.1", 0x40800000u), TAVO_OK);
    EXPECT_EQ(handle, MemoryUnit::OPEN_HANDLE);
    EXPECT_EQ(unit.LastOpenAddress(), "127.0.0.1");
    Bytes buffer(8, 0);
    EXPECT_EQ(device->TAVO_FlashRead(handle, 4096, buffer.data(), 8), TAVO_OK);
    EXPECT_EQ(buffer[4], 0x5A);
    // Statuses the unit itself returns, such as out of range here and bad handle next, must come
    // back unchanged, not as HELPER_FAILED.
    EXPECT_EQ(device->TAVO_FlashRead(handle, 8190, buffer.data(), 8), MemoryUnit::ERR_OUT_OF_RANGE);
    EXPECT_EQ(device->TAVO_FlashWrite(7, 0, buffer.data(), 1), MemoryUnit::ERR_BAD_HANDLE);
    unit.FailEvery(testing::CallKind::Erase, static_cast<TavoStatus>(0x80001234u));
    // A status with its high bit set must survive the reply's signed status field unchanged.
    EXPECT_EQ(device->TAVO_FlashEraseBlk(handle, 1), static_cast<TavoStatus>(0x80001234u));
    EXPECT_EQ(device->TAVO_Close(handle), TAVO_OK);
    // Preset to 9 so the test shows that a failed open through the helper writes 0 back. A null
    // address must reach the unit as no address at all, not as empty text.
    DeviceSession none = 9;
    unit.SetReachable(false);
    device->TAVO_OpenA(none, nullptr, 0);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(unit.LastOpenAddress(), std::nullopt);
    // What the pipe cannot carry fails the call; the helper stays in use.
    Bytes huge(HELPER_MAX_DATA + 1);
    EXPECT_EQ(device->TAVO_FlashWrite(handle, 0, huge.data(), static_cast<std::uint32_t>(huge.size())), HELPER_FAILED);
    EXPECT_EQ(device->TAVO_FlashRead(handle, 0, huge.data(), static_cast<std::uint32_t>(huge.size())), HELPER_FAILED);
    unit.SetReachable(true);
    device->TAVO_OpenA(handle, nullptr, 0);
    EXPECT_EQ(handle, MemoryUnit::OPEN_HANDLE);
}

// Each case faults one request. The open (request 1) and the read (request 2) are checked, then a
// close and an open are made to show that a broken helper fails at once.
TEST_F(HelperDeviceTest, AHelperThatFailsFailsTheCallAndEveryLaterOneAtOnce) {
    const struct {
        const char* name;
        Fault fault;
        std::size_t request;  // 1: the open, 2: the read
        bool works;
        bool openWorks = false;  // the fault shows only at the next call
    } cases[] = {
        {"dies at the open", Fault::Dies, 1, false},
        {"has ended before the open", Fault::Gone, 1, false},
        {"is silent at the open", Fault::Silent, 1, false},
        {"answers an open with garbage", Fault::Garbage, 1, false},
        {"answers another call", Fault::WrongCall, 1, false},
        {"sends more than the reply", Fault::MoreAfter, 1, false, true},
        {"answers a read short", Fault::ShortRead, 2, false},
        {"is silent at the read", Fault::Silent, 2, false},
        {"dies at the read", Fault::Dies, 2, false},
        {"answers a byte at a time", Fault::Trickle, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case because the fault index counts from this device's start request, and
        // the fixture's counter is shared by every Start in the loop.
        requests = 0;
        const auto device = Start(c.fault, c.request);
        ASSERT_TRUE(device);
        DeviceSession handle = 0;
        const TavoStatus opened = device->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
        Bytes buffer(16, 0);
        const TavoStatus read = device->TAVO_FlashRead(handle, 0, buffer.data(), 16);
        if (c.works) {
            EXPECT_EQ(opened, TAVO_OK);
            EXPECT_EQ(handle, MemoryUnit::OPEN_HANDLE);
            EXPECT_EQ(read, TAVO_OK);
            continue;
        }
        // The open's failure is checked only when the fault is aimed at the open and does not wait
        // for the next reply to show.
        if (c.request == 1 && !c.openWorks) {
            EXPECT_EQ(opened, HELPER_FAILED);
            EXPECT_EQ(handle, 0u);
        }
        EXPECT_EQ(read, HELPER_FAILED);
        // Broken once, the helper is neither asked nor waited for again.
        const int asked = requests;
        // Timed from here: waiting on even one more deadline would take at least SHORT, so a
        // quicker return shows that none was waited on.
        const auto before = Clock::now();
        EXPECT_EQ(device->TAVO_Close(handle), HELPER_FAILED);
        // Preset to a nonzero value so the test shows that a refused open clears the handle even
        // though no request is made.
        DeviceSession again = 5;
        EXPECT_EQ(device->TAVO_OpenA(again, "1.2.3.4", 0), HELPER_FAILED);
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(requests, asked);
        EXPECT_LT(Clock::now() - before, SHORT);
    }
}

TEST_F(HelperDeviceTest, AWriteIsNeverToldDoneUnlessTheRecordReachedTheUnit) {
    // The helper fails at each request of a write in turn, in each way it can.
    const auto record = [](const MemoryUnit& u) {
        // Counts the 0xFF bytes from block 1's start to the end of flash; any count other than one
        // whole block's worth means something was written there.
        return std::count(u.Flash().begin() + FLASH_BLOCK_SIZE, u.Flash().end(), 0xFF) != FLASH_BLOCK_SIZE;
    };
    const auto write = [](MemoryUnit& into, Fault fault, std::size_t request, int& count) {
        LoadedLibrary loaded = StartHelperDevice(std::make_unique<FakeHelper>(into, request, fault, &count), TIMEOUTS);
        EXPECT_TRUE(loaded.device);
        std::vector<std::string> log;
        RecordingWindow window{log};
        window.controls.serverPort = 2323;
        if (loaded.device) window.Write(*loaded.device);
        // The window reports a finished write as a log line made of "box " followed by
        // MSG_WRITE_DONE.
        return std::find(log.begin(), log.end(), "box " + std::string(MSG_WRITE_DONE)) != log.end();
    };
    MemoryUnit clean;
    int total = 0;
    // A fault-free write on a clean unit sets `total` to the number of requests a whole write
    // makes. The loop then faults requests 1 to total − 1 in turn; request 0 is the start, which
    // no case here faults.
    ASSERT_TRUE(write(clean, Fault::None, 0, total));
    for (const Fault fault : {Fault::Dies, Fault::Gone, Fault::Silent, Fault::Garbage, Fault::WrongCall}) {
        for (std::size_t request = 1; request < static_cast<std::size_t>(total); ++request) {
            SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << " at request " << request);
            MemoryUnit fresh;
            int count = 0;
            const bool toldDone = write(fresh, fault, request, count);
            // Whenever the window said done, the unit must hold a record.
            if (toldDone) {
                EXPECT_TRUE(record(fresh));
            }
            // Only the close's failure is not told: the record is stored by then.
            if (request + 1 < static_cast<std::size_t>(total)) {
                EXPECT_FALSE(toldDone);
            }
        }
    }
}

TEST(HelperDeviceStart, TheCauseTellsWhyThereIsNoDevice) {
    struct Refusing final : HelperChannel {
        explicit Refusing(Bytes answer, bool up = true) : reply(std::move(answer)), alive(up) {}
        // Write reports success only while alive, and records in `asked` whether a request went
        // out. Read then waits out each deadline until something has been asked and a reply is
        // left. After that it hands out the canned reply.
        bool Write(std::span<const std::uint8_t>, Deadline) override { return asked = alive; }
        Received Read(std::span<std::uint8_t> into, Deadline deadline) override {
            if (!asked || reply.empty()) {
                std::this_thread::sleep_until(deadline);
                return {0, false};
            }
            const std::size_t n = std::min(into.size(), reply.size());
            std::copy_n(reply.begin(), n, into.begin());
            reply.erase(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
            return {n, false};
        }
        bool Alive() override { return alive; }
        Bytes reply;
        bool alive;
        bool asked = false;
    };
    // Each case pairs a way the start fails with the exact cause string StartHelperDevice must
    // return. A null channel stands for a process that could not be started, and four zero bytes
    // frame an empty body.
    struct {
        const char* name;
        std::unique_ptr<HelperChannel> channel;
        std::string cause;
    } cases[] = {
        {"no process", nullptr, "補助プログラムを起動できません。"},
        {"ended", std::make_unique<Refusing>(Bytes{}, false), "補助プログラムを起動できません。"},
        {"silent", std::make_unique<Refusing>(Bytes{}), "補助プログラムが応答しません。"},
        {"garbage", std::make_unique<Refusing>(Bytes{0, 0, 0, 0}), "補助プログラムの応答が正しくありません。"},
        {"the library's cause",
         std::make_unique<Refusing>(
             EncodeReply({.call = HelperCall::Start, .status = -1, .cause = "関数 TAVO_Close がありません。"})),
         "関数 TAVO_Close がありません。"},
    };
    for (auto& c : cases) {
        // The channel is moved out of its case, so the array can be run through only once.
        const LoadedLibrary loaded = StartHelperDevice(std::move(c.channel), TIMEOUTS);
        EXPECT_EQ(loaded.device, nullptr) << c.name;
        EXPECT_EQ(loaded.cause, c.cause) << c.name;
    }
}

// A server with no library answers Start with status -1 and the load cause, and answers a later
// Open with no bytes at all. A server with a library answers Start with a default reply, but gives
// a nonzero status to a start that names an unknown version.
TEST(HelperServerTest, AnswersAStartOfAnotherVersionOrWithoutALibraryWithTheCause) {
    HelperServer none(LoadedLibrary{nullptr, "ファイルがありません。"});
    EXPECT_EQ(DecodeReply(none.Answer({.call = HelperCall::Start, .version = HELPER_PROTOCOL_VERSION})).message,
              (HelperReply{.call = HelperCall::Start, .status = -1, .cause = "ファイルがありません。"}));
    EXPECT_TRUE(none.Answer({.call = HelperCall::Open}).empty());
    MemoryUnit unit;
    HelperServer loaded(LoadedLibrary{std::make_unique<Forward>(unit), {}});
    EXPECT_EQ(DecodeReply(loaded.Answer({.call = HelperCall::Start, .version = HELPER_PROTOCOL_VERSION})).message,
              HelperReply{.call = HelperCall::Start});
    EXPECT_NE(DecodeReply(loaded.Answer({.call = HelperCall::Start, .version = 99})).message.status, 0);
}

// ServeHelper must return 0 when its input ends between frames, and 2 when it ends mid-frame or
// meets bytes that are no request. Replies already sent before the bad input still count. In the
// garbage case, the five 0xFF bytes begin with a length no frame has.
TEST(HelperServerTest, ServesUntilItsInputEndsOrIsNoRequest) {
    const Bytes start = EncodeRequest({.call = HelperCall::Start, .version = HELPER_PROTOCOL_VERSION});
    const Bytes close = EncodeRequest({.call = HelperCall::Close, .handle = 1});
    const struct {
        const char* name;
        Bytes input;
        int status;
        std::size_t replies;
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"two requests",
         [&] {
             Bytes b = start;
             b.insert(b.end(), close.begin(), close.end());
             return b;
         }(),
         0, 2},
        {"a request cut short", Bytes(start.begin(), start.end() - 1), 2, 0},
        {"garbage after a request",
         [&] {
             Bytes b = start;
             b.push_back(0xFF);
             b.insert(b.end(), 4, 0xFF);
             return b;
         }(),
         2, 1},
    };
    for (const auto& c : cases) {
        MemoryUnit unit;
        HelperServer server(LoadedLibrary{std::make_unique<Forward>(unit), {}});
        std::size_t at = 0;
        std::size_t replies = 0;
        // Input in pieces of three bytes, as a pipe may give it.
        const int status = ServeHelper(
            server,
            [&](std::span<std::uint8_t> into) {
                // Hands out at most three bytes per call, and 0 once the input is used up. A frame
                // therefore arrives split across many reads.
                const std::size_t n = std::min({into.size(), c.input.size() - at, std::size_t{3}});
                std::copy_n(c.input.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
                at += n;
                return n;
            },
            [&](std::span<const std::uint8_t> reply) {
                EXPECT_EQ(DecodeReply(reply).state, FrameState::Complete);
                ++replies;
                return true;
            });
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(replies, c.replies) << c.name;
    }
}

}  // namespace
}  // namespace zirkconf
