// A stand-in for the maker's device access library, for tests only and never shipped: the simulated unit
// behind the library's C interface, so that Zirkconf's loading and calling of a real library can be proven.
//
// ZIRK_STAND_IN_FLASH names its image file (created erased when missing). When ZIRK_STAND_IN_TRACE names a
// file, every call is appended to it as one line ("FlashWrite 1 4096 128 0"), so a test can compare the calls
// with those made to the in-process simulated unit.
//
// Built as a Linux shared object and as Windows DLLs: x64, and x86 in __stdcall (ZIRK_STAND_IN_STDCALL) or
// __cdecl. ZIRK_STAND_IN_NO_ERASE leaves TAVO_FlashEraseBlk out, as a broken library would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "zirkconf/simulated_unit.hpp"

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#if defined(_WIN32) && defined(__i386__) && defined(ZIRK_STAND_IN_STDCALL)
#define STAND_IN_CALL __stdcall
#elif defined(_WIN32) && defined(__i386__)
#define STAND_IN_CALL __cdecl
#else
#define STAND_IN_CALL
#endif

namespace {

zirkconf::DeviceAccess& Unit() {
    // Lives until the library is unloaded; its sessions end with it.
    static const std::unique_ptr<zirkconf::DeviceAccess> unit = [] {
        const char* image = std::getenv("ZIRK_STAND_IN_FLASH");
        return zirkconf::MakeSimulatedUnit(image != nullptr ? image : "");
    }();
    return *unit;
}

void Trace(const std::string& line) {
    const char* path = std::getenv("ZIRK_STAND_IN_TRACE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    if (std::FILE* file = std::fopen(path, "ab")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

STAND_IN_EXPORT std::int32_t STAND_IN_CALL TAVO_OpenA(std::uint32_t* handle, const char* address,
                                                      std::uint32_t option) {
    zirkconf::DeviceSession session = 0;
    const std::int32_t status = Unit().TAVO_OpenA(session, address, option);
    if (handle != nullptr) {
        *handle = session;
    }
    Trace("OpenA " + std::string(address != nullptr ? address : "(null)") + " " + Number(option) + " " +
          Number(session) + " " + Number(status));
    return status;
}

STAND_IN_EXPORT std::int32_t STAND_IN_CALL TAVO_Close(std::uint32_t handle) {
    const std::int32_t status = Unit().TAVO_Close(handle);
    Trace("Close " + Number(handle) + " " + Number(status));
    return status;
}

STAND_IN_EXPORT std::int32_t STAND_IN_CALL TAVO_FlashRead(std::uint32_t handle, std::uint32_t offset, void* buffer,
                                                          std::uint32_t count) {
    const std::int32_t status = Unit().TAVO_FlashRead(handle, offset, static_cast<std::uint8_t*>(buffer), count);
    Trace("FlashRead " + Number(handle) + " " + Number(offset) + " " + Number(count) + " " + Number(status));
    return status;
}

STAND_IN_EXPORT std::int32_t STAND_IN_CALL TAVO_FlashWrite(std::uint32_t handle, std::uint32_t offset, const void* data,
                                                           std::uint32_t count) {
    const std::int32_t status = Unit().TAVO_FlashWrite(handle, offset, static_cast<const std::uint8_t*>(data), count);
    Trace("FlashWrite " + Number(handle) + " " + Number(offset) + " " + Number(count) + " " + Number(status));
    return status;
}

#if !defined(ZIRK_STAND_IN_NO_ERASE)
STAND_IN_EXPORT std::int32_t STAND_IN_CALL TAVO_FlashEraseBlk(std::uint32_t handle, std::int32_t block) {
    const std::int32_t status = Unit().TAVO_FlashEraseBlk(handle, block);
    Trace("FlashEraseBlk " + Number(handle) + " " + Number(block) + " " + Number(status));
    return status;
}
#endif
