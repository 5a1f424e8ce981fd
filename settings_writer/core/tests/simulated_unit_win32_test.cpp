// The simulated unit where only Windows differs: the image's default place, read from a wide environment.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "simulated_unit_fixture.hpp"
#include "zirkconf/simulated_unit.hpp"

namespace zirkconf {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedUnitTest;

// Restores one environment variable when the test ends. Wide, as the unit reads the environment.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
        std::wstring old(32768, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        if (length > 0 && length < old.size()) old_ = old.substr(0, length);
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST_F(SimulatedUnitTest, ImageLocationFromTheEnvironment) {
    // A user name outside the ANSI code page survives: the environment is read wide.
    const std::wstring local = L"C:\\Users\\\u5C71\u7530\\AppData\\Local";
    {
        ScopedEnv flash(L"ZIRKCONF_UNIT_FLASH", nullptr);
        ScopedEnv localAppData(L"LOCALAPPDATA", local.c_str());
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path(local) / L"zirkconf" / L"unit-flash.bin");
    }
    {
        ScopedEnv flash(L"ZIRKCONF_UNIT_FLASH", L"");
        ScopedEnv localAppData(L"LOCALAPPDATA", local.c_str());
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path(local) / L"zirkconf" / L"unit-flash.bin") << "empty is unset";
    }
    {
        ScopedEnv flash(L"ZIRKCONF_UNIT_FLASH", nullptr);
        ScopedEnv localAppData(L"LOCALAPPDATA", nullptr);
        EXPECT_EQ(DefaultUnitFlashPath(), fs::path()) << "nowhere to keep it";
    }
    // The variable wins, and the factory without a path uses it, with a name in no ANSI code page.
    const fs::path named = dir / L"\u30E6\u30CB\u30C3\u30C8.bin";
    ScopedEnv flash(L"ZIRKCONF_UNIT_FLASH", named.c_str());
    ScopedEnv localAppData(L"LOCALAPPDATA", local.c_str());
    EXPECT_EQ(DefaultUnitFlashPath(), named);
    auto unit = MakeSimulatedUnit();
    DeviceSession handle = 0;
    unit->TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(fs::file_size(named), SIMULATED_FLASH_MIN_SIZE);
    unit->TAVO_Close(handle);
}

}  // namespace
}  // namespace zirkconf
