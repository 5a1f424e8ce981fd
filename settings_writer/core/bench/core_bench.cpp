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

DeviceSettings Sample() {
    DeviceSettings s;
    s.serverPassword = "password";
    s.clientEnabled = true;
    s.remoteServer = "remote.example";
    s.clientPassword = "client";
    return s;
}

class QuietWindow final : public TransferWindow, public MessageBoxService {
public:
    bool CollectSettings() override { return true; }
    void ShowSettings() override {}
    void UpdateClientControls() override {}
    DeviceSettings& Settings() override { return settings; }
    const ConnectionOptions& Connection() const override { return connection; }
    SettingsRecord& RecordImage() override { return image; }
    MessageBoxService& MessageBoxes() override { return *this; }
    std::string ApplicationName() const override { return "Zirkconf"; }
    MessageAnswer ShowMessage(const MessageRequest& request) override {
        last = request.text;
        return MessageAnswer::Ok;
    }
    DeviceSettings settings = Sample();
    ConnectionOptions connection;
    SettingsRecord image{};
    std::string last;
};

std::filesystem::path BenchImage() {
    return std::filesystem::temp_directory_path() / ("zirkconf-core-bench-" + std::to_string(::getpid()) + ".bin");
}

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

void BM_WriteThroughSimulatedUnit(benchmark::State& state) {
    const auto path = BenchImage();
    std::filesystem::remove(path);
    auto unit = MakeSimulatedUnit(path);
    QuietWindow window;
    for (auto _ : state) {
        WriteSettingsToDevice(window, *unit);
    }
    if (window.last != MSG_WRITE_DONE) {
        state.SkipWithError("write failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteThroughSimulatedUnit)->Unit(benchmark::kMicrosecond);

void BM_ReadThroughSimulatedUnit(benchmark::State& state) {
    const auto path = BenchImage();
    std::filesystem::remove(path);
    auto unit = MakeSimulatedUnit(path);
    QuietWindow window;
    WriteSettingsToDevice(window, *unit);
    for (auto _ : state) {
        ReadSettingsFromDevice(window, *unit);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadThroughSimulatedUnit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
