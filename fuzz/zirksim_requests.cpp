// zirksim's request handling: a client's byte stream cut into arbitrary deliveries, the answers drained in
// arbitrary amounts, against a reference that cuts the whole stream into frames on its own and hands each to a
// second unit. The answers, their order and the moment the connection is dropped or closed must match.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "server.hpp"
#include "unit_model.hpp"

namespace {

using namespace zirksim;

std::uint32_t Get32(const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

struct Expected {
    std::string out;
    bool dropped = false;  // a frame without the magic
    bool closes = false;   // a fault closes after sending
};

Expected Reference(const std::string& stream, UnitModel& unit) {
    Expected e;
    UnitModel::Session session = unit.NewSession();
    std::size_t at = 0;
    while (stream.size() - at >= 24) {
        const char* f = stream.data() + at;
        if (Get32(f) != 0x5A49524B) {
            e.dropped = true;
            break;
        }
        const std::size_t dataLength =
            (std::size_t{static_cast<std::uint8_t>(f[14])} << 8) | static_cast<std::uint8_t>(f[15]);
        if (stream.size() - at < 24 + dataLength) break;
        Frame request;
        request.command =
            static_cast<std::uint16_t>((static_cast<std::uint8_t>(f[12]) << 8) | static_cast<std::uint8_t>(f[13]));
        request.dataLength = static_cast<std::uint16_t>(dataLength);
        request.param1 = Get32(f + 16);
        request.param2 = Get32(f + 20);
        const Reply reply = unit.Handle(session, request, std::string_view(stream).substr(at + 24, dataLength));
        e.out += reply.bytes;
        at += 24 + dataLength;
        if (reply.action == Reply::Action::SendThenClose) {
            e.closes = true;
            break;
        }
    }
    return e;
}

UnitOptions Options(FuzzedDataProvider& in) {
    UnitOptions options;
    if (in.ConsumeBool()) options.password = in.ConsumeRandomLengthString(8);
    options.wiring = in.ConsumeBool();
    options.memoryLimit = 256 * in.ConsumeIntegralInRange<std::size_t>(0, 4);  // a few pages, so they are reused
    if (in.ConsumeBool()) options.id.assign(0xFFFF, 'I');  // sixteen ID answers fill the output bound
    return options;
}

// Takes up to `n` bytes of answers as a client reads them, and gives them back to the pool.
std::string Take(Connection& c, MemoryPool& pool, std::size_t n) {
    std::string taken;
    std::string_view pieces[16];
    while (n > 0 && !c.out.Empty()) {
        const std::size_t count = c.out.Front(pieces, 16, n);
        std::size_t got = 0;
        for (std::size_t i = 0; i < count; ++i) {
            taken.append(pieces[i]);
            got += pieces[i].size();
        }
        c.out.Consume(got);
        pool.Remove(got);
        n -= got;
    }
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const UnitOptions options = Options(in);
    static constexpr const char* FAULTS[] = {"",
                                             "fault silent",
                                             "fault wrong-code",
                                             "fault close 16",
                                             "fault close",
                                             "fault half-frame 1",
                                             "fault id-short",
                                             "fault id-long 20"};
    const std::string fault = in.PickValueInArray(FAULTS);
    const std::string cuts = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 64));
    const std::string stream = in.ConsumeBytesAsString(in.remaining_bytes());

    UnitModel unit(options);
    UnitModel reference(options);
    if (!fault.empty()) {
        bool ok = false;
        unit.Control(fault, &ok);
        reference.Control(fault, &ok);
    }
    const Expected expected = Reference(stream, reference);

    Connection c;
    c.session = unit.NewSession();
    MemoryPool pool(std::size_t{64} << 20);
    std::string sent;  // what left for the client
    bool dropped = false;
    // Deliveries of 1 to 61 bytes; after each, the client reads none, half or all of its answers.
    for (std::size_t at = 0, round = 0; at < stream.size() && !dropped; ++round) {
        const std::uint8_t cut = cuts.empty() ? 0xFF : static_cast<std::uint8_t>(cuts[round % cuts.size()]);
        const std::size_t piece = std::min<std::size_t>(1 + cut % 61, stream.size() - at);
        c.in.append(stream, at, piece);
        at += piece;
        dropped = !ServePending(c, unit, pool);
        FUZZ_CHECK(c.out.Size() < MAX_PENDING_OUTPUT + FRAME_SIZE + 0xFFFF + 8);  // held back once over the bound
        FUZZ_CHECK(pool.Total() == c.out.Size());
        const std::size_t drain = cut & 0x80 ? c.out.Size() / (cut & 0x40 ? 1 : 2) : 0;
        sent += Take(c, pool, drain);
        if (!dropped && drain > 0) dropped = !ServePending(c, unit, pool);
    }
    // All delivered: the client reads everything, and what was held back is served. Each call with the output
    // drained serves at least one request, so the requests bound the rounds.
    bool ended = false;
    for (std::size_t round = 0; !dropped && round <= stream.size() / FRAME_SIZE + 1; ++round) {
        sent += Take(c, pool, c.out.Size());
        if (c.closeWhenSent || !HasCompleteRequest(c)) {
            ended = true;
            break;
        }
        dropped = !ServePending(c, unit, pool);
    }
    FUZZ_CHECK(ended || dropped);
    sent += Take(c, pool, c.out.Size());
    FUZZ_CHECK(pool.Total() == 0);
    FUZZ_CHECK(dropped == expected.dropped);
    FUZZ_CHECK(c.closeWhenSent == expected.closes);
    FUZZ_CHECK(sent == expected.out);
    return 0;
}
