// How long the core's steps take: the record codec, the slot store on memory, and one whole write or
// read through the file-backed simulated unit (which syncs the image file on every write).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "memory_unit.hpp"
#include "zirkconf/simulated_unit.hpp"
#include "zirkconf/slot_store.hpp"
#include "zirkconf/transfer.hpp"

namespace {

using namespace zirkconf;

// Sets the client flag and its fields so that encoding also writes the client part of the record,
// which is written only when clientEnabled is on.
DeviceSettings Sample() {
    DeviceSettings s;
    s.serverPassword = "password";
    s.clientEnabled = true;
    s.remoteServer = "remote.example";
    s.clientPassword = "client";
    return s;
}

// Answers Ok to every box without showing one, and keeps the text of the last box so a benchmark
// can tell after its loop how the final transfer ended.
class QuietBoxes final : public MessageBoxService {
public:
    MessageAnswer ShowMessage(const MessageRequest& request) override {
        last = request.text;
        return MessageAnswer::Ok;
    }
    std::string last;
};

// The process id in the name keeps two runs at the same time from sharing one image file.
std::filesystem::path BenchImage() {
    return std::filesystem::temp_directory_path() / ("zirkconf-core-bench-" + std::to_string(::getpid()) + ".bin");
}

// Each iteration encodes the sample and decodes it into the same object, and DoNotOptimize keeps
// that work from being dropped.
void BM_EncodeDecode(benchmark::State& state) {
    const DeviceSettings s = Sample();
    DeviceSettings back;
    for (auto _ : state) {
        const SettingsRecord image = EncodeSettings(s);
        DecodeSettings(image, back);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_EncodeDecode);

// The unit is opened once, with a null address for DHCP, so the loop times only one append and one
// read of the last slot per iteration.
void BM_AppendAndReadOnMemory(benchmark::State& state) {
    testing::MemoryUnit device;
    DeviceSession session = 0;
    device.TAVO_OpenA(session, nullptr, TAVO_OPEN_OPTION);
    device.SetRecording(false);  // the store's own time, not a growing list of calls
    const SettingsRecord image = EncodeSettings(Sample());
    SettingsRecord latest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppendSlot(device, session, SETTINGS_BLOCK, image));
        benchmark::DoNotOptimize(ReadLastSlot(device, session, SETTINGS_BLOCK, latest));
    }
}
BENCHMARK(BM_AppendAndReadOnMemory);

// Removing the image first gives each run a fresh file; only the last iteration's final message is
// checked after the loop.
void BM_WriteThroughSimulatedUnit(benchmark::State& state) {
    const auto path = BenchImage();
    std::filesystem::remove(path);
    auto unit = MakeSimulatedUnit(path);
    QuietBoxes boxes;
    const DeviceSettings settings = Sample();
    for (auto _ : state) {
        WriteSettingsToDevice(*unit, ConnectionOptions{}, settings, TransferMessages{boxes, "Zirkconf"});
    }
    if (boxes.last != MSG_WRITE_DONE) {
        state.SkipWithError("write failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteThroughSimulatedUnit)->Unit(benchmark::kMicrosecond);

// One write before the loop leaves a record to read, so the timed part holds reads only.
void BM_ReadThroughSimulatedUnit(benchmark::State& state) {
    const auto path = BenchImage();
    std::filesystem::remove(path);
    auto unit = MakeSimulatedUnit(path);
    QuietBoxes boxes;
    const TransferMessages messages{boxes, "Zirkconf"};
    WriteSettingsToDevice(*unit, ConnectionOptions{}, Sample(), messages);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadSettingsFromDevice(*unit, ConnectionOptions{}, DeviceSettings{}, messages));
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadThroughSimulatedUnit)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
