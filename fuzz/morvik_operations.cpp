// Morvik's operations against a hostile unit: the fuzz input chooses the operation and its arguments, the rest
// is every byte the unit sends. Checked against a model that reads the same bytes on its own: the status, the
// values given back (untouched on failure), the bytes consumed (exactly 24 + dataLength for the ID) and what is
// sent: every frame's command, dataLength and parameters as the protocol lays them out for the operation
// (never a write into the protected range). The input may also make one send fail.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.hpp"
#include "operations.hpp"

namespace {

using namespace morvik;

std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A frame as it goes out, read from its bytes.
struct Sent {
    std::uint16_t command;
    std::uint16_t dataLength;
    std::uint32_t param1;
    std::uint32_t param2;
    bool operator==(const Sent&) const = default;
};

// The unit: its bytes come from the input; when they run out, the connection fails (part of the block may
// have been written by then, as a socket would leave it).
class HostileUnit : public FrameLink {
public:
    HostileUnit(std::vector<std::uint8_t> stream, int failingSend)
        : stream_(std::move(stream)), failingSend_(failingSend) {}

    ClientStatus SendBlock(const std::uint8_t* bytes, std::size_t length) override {
        if (sends_++ == failingSend_) return ERR_TIMEOUT;  // the unit stopped taking bytes
        if (expectFrame_) {
            FUZZ_CHECK(length == FRAME_SIZE);
            FUZZ_CHECK(Get32(bytes) == FRAME_MAGIC);
            const std::uint16_t command = static_cast<std::uint16_t>((bytes[12] << 8) | bytes[13]);
            const std::uint16_t dataLength = static_cast<std::uint16_t>((bytes[14] << 8) | bytes[15]);
            const std::uint32_t address = Get32(bytes + 16);
            FUZZ_CHECK(!(command == 0x000F && address >= 0xFFE720 && address <= 0xFFFE7F));
            FUZZ_CHECK(std::all_of(bytes + 4, bytes + 12, [](std::uint8_t b) { return b == 0; }));
            frames.push_back({command, dataLength, address, Get32(bytes + 20)});
            expectFrame_ = dataLength == 0;
            pendingData_ = dataLength;
        } else {
            FUZZ_CHECK(length == pendingData_);  // the data announced, in one block
            data.assign(bytes, bytes + length);
            expectFrame_ = true;
        }
        return STATUS_OK;
    }

    ClientStatus ReceiveBlock(std::uint8_t* buffer, std::size_t length) override {
        FUZZ_CHECK(expectFrame_);  // no answer is awaited while announced data is still unsent
        const std::size_t available = stream_.size() - position_;
        const std::size_t n = length < available ? length : available;
        if (n > 0) std::memcpy(buffer, stream_.data() + position_, n);
        position_ += n;
        return n == length ? STATUS_OK : ERR_SOCKET;
    }

    std::size_t Position() const { return position_; }
    std::vector<Sent> frames;
    std::vector<std::uint8_t> data;

private:
    std::vector<std::uint8_t> stream_;
    int failingSend_;
    int sends_ = 0;
    std::size_t position_ = 0;
    bool expectFrame_ = true;
    std::size_t pendingData_ = 0;
};

// The model's reading of the same stream.
class Model {
public:
    Model(const std::vector<std::uint8_t>& stream, int failingSend) : stream_(stream), failingSend_(failingSend) {}

    struct Answer {
        int status = STATUS_OK;
        std::uint16_t dataLength = 0;
        std::uint32_t param1 = 0;
        std::uint32_t param2 = 0;
    };
    // Sends `frame`, and the data it announces as a second block, and reads the answer.
    Answer Exchange(const Sent& frame) {
        Answer a;
        if (sends_++ == failingSend_) {
            a.status = ERR_TIMEOUT;
            return a;
        }
        frames.push_back(frame);
        if (frame.dataLength > 0 && sends_++ == failingSend_) {
            a.status = ERR_TIMEOUT;
            return a;
        }
        if (stream_.size() - position_ < 24) {
            position_ = stream_.size();
            a.status = ERR_SOCKET;
            return a;
        }
        const std::uint8_t* f = stream_.data() + position_;
        position_ += 24;
        const std::uint16_t code = static_cast<std::uint16_t>((f[12] << 8) | f[13]);
        a.status = code == frame.command ? STATUS_OK : code == 0x8005 ? ERR_AUTH : ERR_OTHER;
        a.dataLength = static_cast<std::uint16_t>((f[14] << 8) | f[15]);
        a.param1 = Get32(f + 16);
        a.param2 = Get32(f + 20);
        return a;
    }
    bool Skip(std::size_t n, const std::uint8_t** at) {
        if (stream_.size() - position_ < n) {
            position_ = stream_.size();
            return false;
        }
        *at = stream_.data() + position_;
        position_ += n;
        return true;
    }
    std::size_t Position() const { return position_; }
    std::vector<Sent> frames;  // what the operation must have sent, in order

private:
    const std::vector<std::uint8_t>& stream_;
    int failingSend_;
    int sends_ = 0;
    std::size_t position_ = 0;
};

constexpr std::uint8_t UNTOUCHED8 = 0xA5;
constexpr std::uint32_t UNTOUCHED32 = 0xDEADBEEF;

bool Protected(std::uint32_t address) {
    return address >= 0xFFE720 && address <= 0xFFFE7F;
}

// Addresses near the protected range's edges and the ports, or any.
std::uint32_t PickAddress(FuzzedDataProvider& in) {
    static constexpr std::uint32_t NEAR[] = {0xFFE71F, 0xFFE720, 0xFFE721, 0xFFFE7E,   0xFFFE7F,
                                             0xFFFE80, 0xFFFFD0, 0xFFFFD3, 0xFFFFFFFF, 0};
    const std::uint32_t base = in.PickValueInArray(NEAR);
    return in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const int operation = in.ConsumeIntegralInRange(0, 11);
    const std::uint32_t address = PickAddress(in);
    const auto value = in.ConsumeIntegral<std::uint8_t>();
    const auto mask = in.ConsumeIntegral<std::uint8_t>();
    const auto count = in.ConsumeIntegral<std::int32_t>();
    const unsigned channel = in.ConsumeIntegralInRange(0u, 5u);
    const int failingSend = in.ConsumeIntegralInRange(-1, 3);  // -1: every send goes through
    const std::string password = operation == 10 ? in.ConsumeRandomLengthString(300) : std::string();
    const std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

    HostileUnit unit(stream, failingSend);
    Model model(stream, failingSend);
    switch (operation) {
        case 0: {
            std::uint32_t version = UNTOUCHED32;
            const int s = QueryVersion(unit, &version);
            const Model::Answer a = model.Exchange({0x0001, 0, 0, 0});
            FUZZ_CHECK(s == a.status);
            FUZZ_CHECK(version == (s == STATUS_OK ? a.param1 : UNTOUCHED32));
            break;
        }
        case 1: {
            std::uint8_t byte = UNTOUCHED8;
            std::uint8_t companion = UNTOUCHED8;
            const int s = ReadMemoryByte(unit, address, &byte, &companion);
            const Model::Answer a = model.Exchange({0x0010, 0, address, 0});
            FUZZ_CHECK(s == a.status);
            FUZZ_CHECK(byte == (s == STATUS_OK ? (a.param1 & 0xFF) : UNTOUCHED8));
            FUZZ_CHECK(companion == (s == STATUS_OK ? (a.param2 & 0xFF) : UNTOUCHED8));
            break;
        }
        case 2: {
            const int s = WriteMemoryByte(unit, address, value, mask);
            if (Protected(address)) {
                FUZZ_CHECK(s == ERR_INVALID_ARGUMENT);
            } else {
                // The masked write: param2 is the bytes 00, mask, 00, data.
                FUZZ_CHECK(s == model.Exchange({0x000F, 0, address, std::uint32_t{mask} * 65536 + value}).status);
            }
            break;
        }
        case 3: {
            std::uint8_t byte = UNTOUCHED8;
            std::uint8_t latch = UNTOUCHED8;
            const int s = ReadInputPort(unit, value & 1 ? InputPort::P2 : InputPort::P1, &byte, &latch);
            const Model::Answer a = model.Exchange({0x0010, 0, value & 1 ? 0xFFFFD1u : 0xFFFFD0u, 0});
            FUZZ_CHECK(s == a.status);
            FUZZ_CHECK(byte == (s == STATUS_OK ? (a.param1 & 0xFF) : UNTOUCHED8));
            FUZZ_CHECK(latch == (s == STATUS_OK ? (a.param2 & 0xFF) : UNTOUCHED8));
            break;
        }
        case 4: {
            static constexpr OutputPort PORTS[] = {PORT_P4, PORT_PA, PORT_POUT};
            // Their registers, and whether a 0 bit is ON there.
            static constexpr struct {
                std::uint32_t address;
                bool inverted;
            } REGISTERS[] = {{0xFFFFD3, true}, {0xFFFFD9, true}, {0xFFFFFFFF, false}};
            const auto& reg = REGISTERS[mask % 3];
            std::uint8_t state = UNTOUCHED8;
            const int s = SetOutputPort(unit, PORTS[mask % 3], value, mask, &state);
            const std::uint8_t data = reg.inverted ? std::uint8_t(0xFF - value) : value;
            Model::Answer a = model.Exchange({0x000F, 0, reg.address, std::uint32_t{mask} * 65536 + data});
            if (a.status == STATUS_OK) a = model.Exchange({0x0010, 0, reg.address, 0});
            FUZZ_CHECK(s == a.status);
            const auto read = static_cast<std::uint8_t>(reg.inverted ? ~a.param1 : a.param1);
            FUZZ_CHECK(state == (s == STATUS_OK ? read : UNTOUCHED8));
            break;
        }
        case 5: {
            int analog = static_cast<int>(UNTOUCHED32);
            const int s = ReadAnalogInput(unit, channel, &analog);
            if (channel > 3) {
                FUZZ_CHECK(s == ERR_INVALID_ARGUMENT);
                FUZZ_CHECK(analog == static_cast<int>(UNTOUCHED32));
                break;
            }
            const Model::Answer a = model.Exchange({0x0009, 0, channel, 0});
            FUZZ_CHECK(s == a.status);
            // Bits 15-6 of the signed word, the sign carried down: floor division by 64.
            const std::int64_t word = static_cast<std::int32_t>(a.param1);
            const std::int64_t expected = (word - (word & 63)) / 64;
            FUZZ_CHECK(analog == (s == STATUS_OK ? expected : static_cast<int>(UNTOUCHED32)));
            break;
        }
        case 6: {
            // DA0 for channel 0, DA1 for any other; all eight bits written.
            const int s = WriteAnalogOutput(unit, channel, value);
            FUZZ_CHECK(s ==
                       model.Exchange({0x000F, 0, channel == 0 ? 0xFFFF9Cu : 0xFFFF9Du, 0xFF0000u + value}).status);
            break;
        }
        case 7: {
            std::int32_t counter = static_cast<std::int32_t>(UNTOUCHED32);
            const int s = ReadCounter(unit, mask & 1 ? COUNTER_PAIR_23 : COUNTER_PAIR_01, &counter);
            const Model::Answer a = model.Exchange({0x000D, 0, mask & 1 ? 0x06u : 0x30u, 0});
            FUZZ_CHECK(s == a.status);
            FUZZ_CHECK(counter == static_cast<std::int32_t>(s == STATUS_OK ? a.param1 : UNTOUCHED32));
            break;
        }
        case 8: {
            const int s = WriteCounter(unit, mask & 1 ? COUNTER_PAIR_23 : COUNTER_PAIR_01, count);
            const Sent frame{0x000E, 0, mask & 1 ? 0x06u : 0x30u, static_cast<std::uint32_t>(count)};
            FUZZ_CHECK(s == model.Exchange(frame).status);
            break;
        }
        case 9: {
            std::uint8_t id[ID_MAX_LENGTH];
            std::memset(id, UNTOUCHED8, sizeof id);
            std::size_t length = 12345;
            const int s = ReadUnitId(unit, id, &length);
            Model::Answer a = model.Exchange({0x0014, 0, 0, 0});
            const std::uint8_t* data = nullptr;
            if (a.status == STATUS_OK && !model.Skip(a.dataLength, &data)) a.status = ERR_SOCKET;
            FUZZ_CHECK(s == a.status);
            if (s == STATUS_OK) {
                const std::size_t kept = a.dataLength < ID_MAX_LENGTH ? a.dataLength : ID_MAX_LENGTH;
                FUZZ_CHECK(length == kept);
                FUZZ_CHECK(unit.Position() == FRAME_SIZE + a.dataLength);  // at the next frame, exactly
                FUZZ_CHECK(std::memcmp(id, data, kept) == 0);
                for (std::size_t i = kept; i < ID_MAX_LENGTH; ++i) FUZZ_CHECK(id[i] == UNTOUCHED8);
            } else {
                FUZZ_CHECK(length == 12345);
                for (std::uint8_t b : id) FUZZ_CHECK(b == UNTOUCHED8);
            }
            break;
        }
        case 10: {
            const std::string text = password.substr(0, password.find('\0'));
            const int s = Authenticate(unit, text.c_str());
            const std::size_t encoded = 4 * ((text.size() + 2) / 3);
            if (encoded > BASE64_MAX_OUTPUT) {
                FUZZ_CHECK(s == ERR_INVALID_ARGUMENT);
                break;
            }
            FUZZ_CHECK(s == model.Exchange({0x0012, static_cast<std::uint16_t>(encoded), 0, 0}).status);
            if (s == STATUS_OK) FUZZ_CHECK(unit.data.size() == encoded);
            break;
        }
        case 11: {
            const int s = InitialiseCounters(unit);
            int expected = STATUS_OK;
            // Pairs 01 and 23 set up, then both enabled.
            for (const Sent& frame : {Sent{0x000A, 0, 1, 0x30}, Sent{0x000A, 0, 1, 0x06}, Sent{0x000B, 0, 0x36, 0}}) {
                expected = model.Exchange(frame).status;
                if (expected != STATUS_OK) break;
            }
            FUZZ_CHECK(s == expected);
            break;
        }
    }
    // Nothing is read beyond what the model read: the connection stays at a frame boundary.
    FUZZ_CHECK(unit.Position() == model.Position());
    // Exactly the frames the operation must send, up to the one that failed; none for a refused argument.
    FUZZ_CHECK(unit.frames == model.frames);
    return 0;
}
