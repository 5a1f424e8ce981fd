// The simulated unit where only POSIX systems differ: flock's shared lock, and the image's default place.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "read_only_file.hpp"
#include "simulated_unit_fixture.hpp"
#include "zirkconf/simulated_unit.hpp"
#include "zirkconf/slot_store.hpp"
#include "zirkconf/transfer.hpp"

namespace zirkconf {
namespace {

namespace fs = std::filesystem;
using testing::Flash;
using testing::SimulatedUnitTest;
using testing::WriteFile;

// Whether another copy, opening the image for reading only, could take a lock of this kind now.
bool AnotherReaderCouldLock(const fs::path& path, int kind) {
    // A failed open counts as "could not lock", so a missing image reads the same as a held one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes flock answer at once instead of waiting. This open has its own file
    // description, so it conflicts with the unit's lock even within one process, and closing it
    // drops any lock it took.
    const bool locked = ::flock(fd, kind | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

// Reading changes nothing, so sessions on a read-only image share the lock; a copy that could write still
// waits for them. The file is left as it is, short or not.
TEST_F(SimulatedUnitTest, AReadOnlySessionSharesTheLockWithReadersAndKeepsWritersOut) {
    WriteFile(image, Flash(FLASH_BLOCK_SIZE + 8, 0x00));
    // The folders must let an ordinary user through before ReadOnlyFile; the test is skipped, with
    // its Reason, where the image cannot be made read-only.
    LetAnyUserThrough();
    const testing::ReadOnlyFile readOnly(image);
    if (!readOnly.Active()) {
        GTEST_SKIP() << readOnly.Reason();
    }
    auto unit = MakeSimulatedUnit(image);
    auto other = MakeSimulatedUnit(image);
    DeviceSession first = 0, second = 0;
    EXPECT_EQ(unit->TAVO_OpenA(first, nullptr, TAVO_OPEN_OPTION), 0);
    ASSERT_NE(first, 0u);
    // While the first session is open, a shared lock can still be taken but an exclusive one
    // cannot: the unit holds a shared lock.
    EXPECT_TRUE(AnotherReaderCouldLock(image, LOCK_SH));
    EXPECT_FALSE(AnotherReaderCouldLock(image, LOCK_EX)) << "a writer could come in";
    // A second unit object on the same file opens too, since both only read.
    EXPECT_EQ(other->TAVO_OpenA(second, nullptr, TAVO_OPEN_OPTION), 0);
    EXPECT_NE(second, 0u) << "a second reader was kept out";

    std::uint8_t bytes[16] = {};
    // Reads 8 file bytes and 8 past the file's end; the latter come back as 0xFF, as erased flash.
    EXPECT_EQ(unit->TAVO_FlashRead(first, FLASH_BLOCK_SIZE, bytes, 16), 0) << "across the end of the file";
    const std::uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));
    const struct {
        const char* name;
        TavoStatus actual;
        TavoStatus expected;
    } cases[] = {
        {"read past 8192 bytes", unit->TAVO_FlashRead(first, SIMULATED_FLASH_MIN_SIZE - 8, bytes, 16),
         SIM_ERR_OUT_OF_RANGE},
        {"write", unit->TAVO_FlashWrite(first, FLASH_BLOCK_SIZE, bytes, 16), SIM_ERR_READ_ONLY},
        {"erase", other->TAVO_FlashEraseBlk(second, 1), SIM_ERR_READ_ONLY},
        {"unknown handle", unit->TAVO_FlashWrite(first + 100, 0, bytes, 1), SIM_ERR_BAD_HANDLE},
    };
    for (const auto& c : cases) {
        // FormatStatus turns both sides into text, so a mismatch shows readable statuses.
        EXPECT_EQ(FormatStatus(c.actual), FormatStatus(c.expected)) << c.name;
    }
    unit->TAVO_Close(first);
    other->TAVO_Close(second);
    // After both closes nothing holds the lock, so an exclusive one can be taken.
    EXPECT_TRUE(AnotherReaderCouldLock(image, LOCK_EX));
    EXPECT_EQ(fs::file_size(image), FLASH_BLOCK_SIZE + 8);
}

// Restores one environment variable when the test ends.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv, which may replace the memory getenv
    // pointed to. A null value means the variable is unset.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back the old value or unsets the variable. name_ is only a pointer, so the name must
    // outlive the object.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is deleted, so each variable is restored once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(SimulatedUnitTest, ImageLocationFromTheEnvironment) {
    {
        // With the variable unset, an absolute XDG_DATA_HOME takes the image under its zirkconf
        // folder.
        ScopedEnv flash(UNIT_FLASH_ENV, nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path("/srv/data/zirkconf/unit-flash.bin"));
    }
    {
        // An empty variable counts as unset, and a relative XDG_DATA_HOME is passed over for
        // HOME's .local/share.
        ScopedEnv flash(UNIT_FLASH_ENV, "");
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path("/home/someone/.local/share/zirkconf/unit-flash.bin"));
    }
    {
        // Without XDG_DATA_HOME, HOME decides.
        ScopedEnv flash(UNIT_FLASH_ENV, nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path("/home/someone/.local/share/zirkconf/unit-flash.bin"));
    }
    // The variable wins, and the factory without a path uses it.
    ScopedEnv flash(UNIT_FLASH_ENV, image.c_str());
    // Set, the variable beats an absolute XDG_DATA_HOME.
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DefaultUnitFlashPath(), image);
    // The factory without a path opens the image the variable names and creates it at the minimum
    // size.
    auto unit = MakeSimulatedUnit();
    DeviceSession handle = 0;
    unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(fs::file_size(image), SIMULATED_FLASH_MIN_SIZE);
    unit->TAVO_Close(handle);
}

}  // namespace
}  // namespace zirkconf
