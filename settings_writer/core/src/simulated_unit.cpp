#include "zirkconf/simulated_unit.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "simulated_unit_platform.hpp"

namespace zirkconf {
namespace detail {

bool ImageFile::Lock(std::chrono::milliseconds wait) {
    // One attempt, then one more after each pause until the pauses have taken `wait`.
    constexpr std::int64_t PAUSE_MS = 10;
    const std::int64_t attempts = std::max<std::int64_t>(1, (wait.count() + PAUSE_MS - 1) / PAUSE_MS);
    for (std::int64_t attempt = 0; attempt < attempts; ++attempt) {
        switch (TryLock()) {
            case Attempt::Locked: locked_ = true; return true;
            case Attempt::Failed: return false;  // waiting would not help
            case Attempt::Busy: break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
    }
    return false;
}

}  // namespace detail

namespace {

using detail::ImageFile;

bool FillErased(ImageFile& file, std::uint64_t from, std::uint64_t to) {
    std::array<std::uint8_t, FLASH_BLOCK_SIZE> erased;
    erased.fill(0xFF);
    while (from < to) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(erased.size(), to - from));
        if (!file.WriteAt(from, erased.data(), chunk)) {
            return false;
        }
        from += chunk;
    }
    return true;
}

class SimulatedUnit final : public DeviceAccess {
public:
    SimulatedUnit(std::filesystem::path path, std::chrono::milliseconds lockWait)
        : path_(std::move(path)), lockWait_(lockWait) {}

    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* /*address*/, std::uint32_t /*option*/) override {
        // The simulated unit answers at whatever address it is lent.
        handle = 0;
        if (path_.empty()) {
            return SIM_ERR_IO;
        }
        std::error_code ignored;
        if (path_.has_parent_path()) {
            std::filesystem::create_directories(path_.parent_path(), ignored);
        }
        auto file = ImageFile::Open(path_);
        if (!file) {
            return SIM_ERR_IO;
        }
        // The lock is held until the close: the slot store reads the block, picks a slot and writes it in
        // separate calls, and nobody else may write the block in between. Taken before the image is
        // extended, so two first opens do not both fill it.
        if (!file->Lock(lockWait_)) {
            return SIM_ERR_BUSY;
        }
        const auto size = file->Size();
        if (!size) {
            return SIM_ERR_IO;
        }
        // A new (or short) image starts as erased flash. One that may not be written stays as it is and reads
        // as erased past its end.
        if (!file->ReadOnly() && *size < SIMULATED_FLASH_MIN_SIZE &&
            (!FillErased(*file, *size, SIMULATED_FLASH_MIN_SIZE) || !file->Sync())) {
            return SIM_ERR_IO;
        }
        const DeviceSession id = NextHandle();
        sessions_.emplace(id, std::move(*file));
        handle = id;
        return TAVO_OK;
    }

    // Unlocks the image; so does the unit's destruction for a session still open.
    TavoStatus TAVO_Close(DeviceSession handle) override {
        return sessions_.erase(handle) == 1 ? TAVO_OK : SIM_ERR_BAD_HANDLE;
    }

    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        if (buffer == nullptr && count != 0) {
            return SIM_ERR_ARGUMENT;
        }
        return WithinImage(handle, offset, count, Access::Read, [&](ImageFile& file, std::uint64_t stored) {
            const auto kept =
                static_cast<std::uint32_t>(offset < stored ? std::min<std::uint64_t>(count, stored - offset) : 0);
            std::fill(buffer + kept, buffer + count, std::uint8_t{0xFF});
            return file.ReadAt(offset, buffer, kept) ? TAVO_OK : SIM_ERR_IO;
        });
    }

    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        if (data == nullptr && count != 0) {
            return SIM_ERR_ARGUMENT;
        }
        return WithinImage(handle, offset, count, Access::Write, [&](ImageFile& file, std::uint64_t) {
            return file.WriteAt(offset, data, count) && file.Sync() ? TAVO_OK : SIM_ERR_IO;
        });
    }

    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        if (block < 0) {
            return SIM_ERR_OUT_OF_RANGE;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(block) * FLASH_BLOCK_SIZE;
        return WithinImage(handle, offset, FLASH_BLOCK_SIZE, Access::Write, [&](ImageFile& file, std::uint64_t) {
            return FillErased(file, offset, offset + FLASH_BLOCK_SIZE) && file.Sync() ? TAVO_OK : SIM_ERR_IO;
        });
    }

private:
    enum class Access { Read, Write };

    // Runs `operation` with the file and its size, once the session, the access and the range are allowed.
    template <typename Operation>
    TavoStatus WithinImage(DeviceSession handle, std::uint64_t offset, std::uint64_t count, Access access,
                           Operation operation) {
        const auto it = sessions_.find(handle);
        if (it == sessions_.end()) {
            return SIM_ERR_BAD_HANDLE;
        }
        ImageFile& file = it->second;
        if (access == Access::Write && file.ReadOnly()) {
            return SIM_ERR_READ_ONLY;
        }
        const auto size = file.Size();
        if (!size) {
            return SIM_ERR_IO;
        }
        // A read-only image was not extended at the open: it counts as the least flash there is.
        const std::uint64_t flash = file.ReadOnly() ? std::max<std::uint64_t>(*size, SIMULATED_FLASH_MIN_SIZE) : *size;
        if (offset > flash || count > flash - offset) {
            return SIM_ERR_OUT_OF_RANGE;
        }
        return operation(file, *size);
    }

    DeviceSession NextHandle() {
        // Bounded: at most sessions_.size() + 1 candidates can be taken.
        for (std::size_t tries = 0; tries <= sessions_.size(); ++tries) {
            const DeviceSession candidate = next_++;
            if (candidate != 0 && sessions_.find(candidate) == sessions_.end()) {
                return candidate;
            }
        }
        return next_++;  // unreachable in practice: sessions cannot cover the whole 32-bit range
    }

    std::filesystem::path path_;
    std::chrono::milliseconds lockWait_;
    std::map<DeviceSession, ImageFile> sessions_;
    DeviceSession next_ = 1;
};

}  // namespace

std::filesystem::path DefaultUnitFlashPath() {
    if (auto chosen = detail::EnvironmentPath(UNIT_FLASH_ENV); !chosen.empty()) {
        return chosen;
    }
    const std::filesystem::path dataHome = detail::UserDataFolder();
    if (dataHome.empty()) {
        return {};
    }
    return dataHome / "zirkconf" / "unit-flash.bin";
}

std::unique_ptr<DeviceAccess> MakeSimulatedUnit(std::filesystem::path imagePath, std::chrono::milliseconds lockWait) {
    return std::make_unique<SimulatedUnit>(std::move(imagePath), lockWait);
}

std::unique_ptr<DeviceAccess> MakeSimulatedUnit() {
    return MakeSimulatedUnit(DefaultUnitFlashPath());
}

}  // namespace zirkconf
