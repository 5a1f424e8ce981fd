// The maker's device access library, loaded while Zirkconf runs, and the choice of the unit Zirkconf talks to.
//
// The library is a file named by $ZIRKCONF_DEVICE_LIBRARY (a full path), or on Windows TAVOMOD.dll in the
// program's own folder or the system folder; never the current folder or PATH, where anyone may plant a file.
// A library named or found always wins over the simulated unit. Its five functions have C linkage:
//
//   int32_t TAVO_OpenA(uint32_t *handle, const char *address, uint32_t option);
//   int32_t TAVO_Close(uint32_t handle);
//   int32_t TAVO_FlashRead(uint32_t handle, uint32_t offset, void *buffer, uint32_t count);
//   int32_t TAVO_FlashWrite(uint32_t handle, uint32_t offset, const void *data, uint32_t count);
//   int32_t TAVO_FlashEraseBlk(uint32_t handle, int32_t block);
//
// 32-bit x86 libraries may use either __stdcall (names plain or decorated as TAVO_OpenA@12) or __cdecl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zirkconf/device_access.hpp"

namespace zirkconf {

inline constexpr const char* DEVICE_LIBRARY_ENV = "ZIRKCONF_DEVICE_LIBRARY";
inline constexpr const char* DEVICE_LIBRARY_NAME = "TAVOMOD.dll";

// The machine code a library file holds, as its header says.
enum class LibraryMachine {
    NotALibrary,  // neither a PE DLL nor an ELF shared object, or cut short
    PeX86,
    PeX64,
    PeOther,   // a PE image for another processor (ARM64, Itanium, ...)
    Elf32,     // an ELF shared object for 32-bit x86
    Elf64,     // for x86-64
    ElfOther,  // for another processor or ABI
};

// Reads up to `buffer.size()` bytes of a file from `offset` and gives how many it read: fewer only at the
// file's end (or when it cannot be read).
using ReadBytesAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The machine of a library from its header: a few bytes at its start, and for a PE image a few more where
// the start points. Reads nothing else.
LibraryMachine ParseLibraryHeader(const ReadBytesAt& read);
// The same on the file's bytes in memory.
LibraryMachine ParseLibraryHeader(std::span<const std::uint8_t> file);
// The same on a file; NotALibrary when it cannot be read.
LibraryMachine ReadLibraryMachine(const std::filesystem::path& file);

// The machine of this process: the one kind of library it loads itself.
LibraryMachine ProcessMachine();
// The machine in words for a message ("32 ビット x86 用の Windows DLL" and the like).
std::string DescribeMachine(LibraryMachine machine);

// What loading a library gave: a device, or none and the cause in Japanese ("関数 TAVO_FlashEraseBlk が
// ありません。" and the like), for the message that names the file.
struct LoadedLibrary {
    std::unique_ptr<DeviceAccess> device;
    std::string cause;
};

// Loads `library` into this process by its full path (on Windows, the DLLs it imports come only from its own
// folder and the system folder) and looks its five functions up: plain, and on 32-bit x86 then decorated as
// __stdcall. On 32-bit x86 every call works with __stdcall and __cdecl alike.
LoadedLibrary LoadDeviceLibrary(const std::filesystem::path& library);

// Serves a library that this process cannot load (one of the other bitness) from a helper process.
class LibraryHelper {
public:
    virtual ~LibraryHelper() = default;
    virtual bool Serves(LibraryMachine machine) const = 0;
    // Starts a helper for `library`; every later call of the device is bounded in time, and a helper that
    // dies or stops answering makes the call fail with a status, never hang.
    virtual LoadedLibrary Start(const std::filesystem::path& library) = 0;
};

// The unit Zirkconf talks to.
struct DeviceChoice {
    enum class Kind { Simulated, Library, Unusable };
    Kind kind = Kind::Simulated;
    // Never null. Unusable: a device whose every open fails (handle 0), so no transfer can succeed.
    std::unique_ptr<DeviceAccess> device;
    // The library, or the simulated unit's image file.
    std::filesystem::path path;
    // Unusable: what the user is told at start, naming the file and the cause.
    std::string problem;
};

struct DeviceSearch {
    std::string named;                           // the value of $ZIRKCONF_DEVICE_LIBRARY (UTF-8), empty when unset
    std::vector<std::filesystem::path> folders;  // Windows: the program's folder, then the system folder
    std::filesystem::path simulatedImage;        // used when no library is named or found
    LibraryHelper* helper = nullptr;             // serves the other bitness; null where there is none
};

// The library named, else TAVOMOD.dll in the first of the folders that holds one, else the simulated unit on
// its image. A library of this process's machine is loaded here, one the helper serves is handed to it; any
// other, and one that is missing, is no library or fails to load, gives Unusable.
DeviceChoice ChooseDevice(const DeviceSearch& search);

// Where TAVOMOD.dll is looked for when no library is named: on Windows the program's own folder, then the
// system folder; elsewhere nowhere.
std::vector<std::filesystem::path> LibraryFolders();

}  // namespace zirkconf
