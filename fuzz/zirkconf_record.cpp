// Zirkconf's settings record: DecodeSettings(EncodeSettings(s)) gives back s as the record can hold it, and a
// record read from flash decodes to settings that encode to the same fields again.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "zirkconf/settings_record.hpp"

namespace {

using namespace zirkconf;

DeviceSettings Pick(FuzzedDataProvider& in) {
    DeviceSettings s;
    s.serverPort = in.ConsumeIntegral<std::uint32_t>();
    s.serverPassword = in.ConsumeRandomLengthString(24);
    s.rangeAD0 = in.ConsumeIntegralInRange(-2, 2);
    s.rangeAD1 = in.ConsumeIntegralInRange(-2, 2);
    s.rangeDA0 = in.ConsumeIntegralInRange(-2, 2);
    s.rangeDA1 = in.ConsumeIntegralInRange(-2, 2);
    s.outputsReadOnly = in.ConsumeBool();
    s.clientEnabled = in.ConsumeBool();
    s.remoteServer = in.ConsumeRandomLengthString(80);
    s.clientPort = in.ConsumeIntegral<std::uint32_t>();
    s.clientPassword = in.ConsumeRandomLengthString(24);
    s.monitorInterval = in.ConsumeIntegral<std::uint32_t>();
    s.statusToPout = in.ConsumeBool();
    return s;
}

// A text field holds the first `width` bytes, and reads back up to the first zero.
std::string Field(const std::string& text, std::size_t width) {
    const std::string kept = text.substr(0, width);
    return kept.substr(0, kept.find('\0'));
}

// What the record keeps of `s`, read into settings that held `before`.
DeviceSettings Expected(const DeviceSettings& s, const DeviceSettings& before) {
    DeviceSettings e = before;
    e.serverPort = s.serverPort % 65536;
    e.serverPassword = Field(s.serverPassword, 16);
    e.rangeAD0 = s.rangeAD0 == 1;
    e.rangeAD1 = s.rangeAD1 == 1;
    e.rangeDA0 = s.rangeDA0 == 1;
    e.rangeDA1 = s.rangeDA1 == 1;
    e.outputsReadOnly = s.outputsReadOnly;
    e.clientEnabled = s.clientEnabled;
    if (s.clientEnabled) {
        e.remoteServer = Field(s.remoteServer, 64);
        e.clientPort = s.clientPort % 65536;
        e.clientPassword = Field(s.clientPassword, 16);
        e.monitorInterval = s.monitorInterval % 65536;
        e.statusToPout = s.statusToPout;
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const DeviceSettings s = Pick(in);
    const DeviceSettings before = Pick(in);

    const SettingsRecord image = EncodeSettings(s);
    FUZZ_CHECK(image[0] == 0 && image[1] == 0 && image[2] == 0 && image[3] == 1);
    FUZZ_CHECK(HasRecordMagic(image));
    for (std::size_t i = 112; i < 128; ++i) FUZZ_CHECK(image[i] == 0xFF);  // reserved, never written
    if (!s.clientEnabled) {
        for (std::size_t i = 28; i < 112; ++i) FUZZ_CHECK(image[i] == 0xFF);  // client fields stay erased
    }
    DeviceSettings decoded = before;
    DecodeSettings(image, decoded);
    FUZZ_CHECK(decoded == Expected(s, before));

    // Any record with the magic: what it decodes to encodes to the same fields.
    SettingsRecord flash;
    flash.fill(0xFF);
    const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(flash.size());
    std::copy(raw.begin(), raw.end(), flash.begin());
    std::copy(RECORD_MAGIC_BYTES.begin(), RECORD_MAGIC_BYTES.end(), flash.begin() + RECORD_MAGIC);
    DeviceSettings read = before;
    DecodeSettings(flash, read);
    DeviceSettings again = before;
    DecodeSettings(EncodeSettings(read), again);
    FUZZ_CHECK(again == read);
    return 0;
}
