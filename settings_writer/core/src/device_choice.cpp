// The unit Zirkconf talks to: the maker's library when one is named or found, else the simulated unit.
#include <system_error>

#include "zirkconf/device_library.hpp"
#include "zirkconf/simulated_unit.hpp"

namespace zirkconf {
namespace {

// Given by the device of an unusable library; nobody sees it, as its open never gives a handle.
constexpr TavoStatus UNUSABLE_STATUS = static_cast<TavoStatus>(0xE0000201u);

// A library found but unusable: the unit can never be reached, so every transfer tells the user it could not
// connect, and none can be reported as done.
class UnusableDevice final : public DeviceAccess {
public:
    TavoStatus TAVO_OpenA(DeviceSession& handle, const char*, std::uint32_t) override {
        handle = 0;
        return UNUSABLE_STATUS;
    }
    TavoStatus TAVO_Close(DeviceSession) override { return UNUSABLE_STATUS; }
    TavoStatus TAVO_FlashRead(DeviceSession, std::uint32_t, std::uint8_t*, std::uint32_t) override {
        return UNUSABLE_STATUS;
    }
    TavoStatus TAVO_FlashWrite(DeviceSession, std::uint32_t, const std::uint8_t*, std::uint32_t) override {
        return UNUSABLE_STATUS;
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession, std::int32_t) override { return UNUSABLE_STATUS; }
};

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

DeviceChoice Unusable(const std::filesystem::path& library, const std::string& cause) {
    DeviceChoice choice;
    choice.kind = DeviceChoice::Kind::Unusable;
    choice.device = std::make_unique<UnusableDevice>();
    choice.path = library;
    choice.problem = "装置のライブラリを使えません。\n\n" + Utf8(library) + "\n" + cause +
                     "\n\n装置への設定の書き込みと読み出しはできません。";
    return choice;
}

DeviceChoice UseLibrary(const std::filesystem::path& library, LibraryHelper* helper) {
    std::error_code error;
    if (!std::filesystem::exists(library, error)) return Unusable(library, "ファイルがありません。");
    const LibraryMachine machine = ReadLibraryMachine(library);
    if (machine == LibraryMachine::NotALibrary) {
        return Unusable(library, "ライブラリではないか、読み込めないファイルです。");
    }
    LoadedLibrary loaded;
    if (machine == ProcessMachine()) {
        loaded = LoadDeviceLibrary(library);
    } else if (helper != nullptr && helper->Serves(machine)) {
        loaded = helper->Start(library);
    } else {
        return Unusable(library, DescribeMachine(machine) + "で、この Zirkconf では使えません。");
    }
    if (!loaded.device) return Unusable(library, loaded.cause);
    DeviceChoice choice;
    choice.kind = DeviceChoice::Kind::Library;
    choice.device = std::move(loaded.device);
    choice.path = library;
    return choice;
}

}  // namespace

DeviceChoice ChooseDevice(const DeviceSearch& search) {
    if (!search.named.empty()) {
        const std::u8string named(search.named.begin(), search.named.end());
        return UseLibrary(std::filesystem::path(named), search.helper);
    }
    for (const std::filesystem::path& folder : search.folders) {
        const std::filesystem::path candidate = folder / DEVICE_LIBRARY_NAME;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return UseLibrary(candidate, search.helper);
    }
    DeviceChoice choice;
    choice.kind = DeviceChoice::Kind::Simulated;
    choice.device = MakeSimulatedUnit(search.simulatedImage);
    choice.path = search.simulatedImage;
    return choice;
}

}  // namespace zirkconf
