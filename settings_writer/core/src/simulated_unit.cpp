#include "zirkconf/simulated_unit.hpp"

namespace zirkconf {
namespace {

// Placeholder until the file-backed image is in: never reachable.
class SimulatedUnit final : public DeviceAccess {
public:
    explicit SimulatedUnit(std::filesystem::path path) : path_(std::move(path)) {}
    TavoStatus TAVO_OpenA(DeviceSession& handle, const char*, std::uint32_t) override {
        handle = 0;
        return SIM_ERR_IO;
    }
    TavoStatus TAVO_Close(DeviceSession) override { return SIM_ERR_BAD_HANDLE; }
    TavoStatus TAVO_FlashRead(DeviceSession, std::uint32_t, std::uint8_t*, std::uint32_t) override {
        return SIM_ERR_BAD_HANDLE;
    }
    TavoStatus TAVO_FlashWrite(DeviceSession, std::uint32_t, const std::uint8_t*, std::uint32_t) override {
        return SIM_ERR_BAD_HANDLE;
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession, std::int32_t) override { return SIM_ERR_BAD_HANDLE; }

private:
    std::filesystem::path path_;
};

}  // namespace

std::filesystem::path DefaultUnitFlashPath() { return {}; }

std::unique_ptr<DeviceAccess> MakeSimulatedUnit(std::filesystem::path imagePath) {
    return std::make_unique<SimulatedUnit>(std::move(imagePath));
}

std::unique_ptr<DeviceAccess> MakeSimulatedUnit() { return MakeSimulatedUnit(DefaultUnitFlashPath()); }

}  // namespace zirkconf
