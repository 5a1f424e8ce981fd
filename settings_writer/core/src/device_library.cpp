// The maker's library loaded into this process: a DeviceAccess over its five functions.
#include "zirkconf/device_library.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "dynamic_library.hpp"

namespace zirkconf {
namespace {

// The five functions, with the bytes their arguments take on 32-bit x86 (the suffix of a __stdcall name).
struct FunctionName {
    const char* name;
    int argumentBytes;
};
enum Function { OPEN, CLOSE, FLASH_READ, FLASH_WRITE, FLASH_ERASE_BLK, FUNCTION_COUNT };
constexpr std::array<FunctionName, FUNCTION_COUNT> FUNCTIONS{{
    {"TAVO_OpenA", 12},
    {"TAVO_Close", 4},
    {"TAVO_FlashRead", 16},
    {"TAVO_FlashWrite", 16},
    {"TAVO_FlashEraseBlk", 8},
}};

#if defined(__i386__)
// 32-bit x86 libraries come as __stdcall (the callee pops its arguments) or __cdecl (the caller does), and a
// library says neither. This calls `function` with `count` 32-bit arguments and afterwards puts the stack
// pointer back from the frame, whatever the callee popped. Both conventions return in eax and keep ebx, esi,
// edi and ebp. noipa keeps the compiler from assuming what the body does: it sees no registers used, and a
// function of this file alone could otherwise be given a convention of its own.
__attribute__((naked, noipa, cdecl)) std::int32_t CallRestoringStack(void* /*function*/,
                                                                     const std::uint32_t* /*arguments*/,
                                                                     std::uint32_t /*count*/) {
    asm("pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "pushl %esi\n\t"
        "movl 12(%ebp), %esi\n\t"  // arguments
        "movl 16(%ebp), %ecx\n\t"  // count
        "leal 0(,%ecx,4), %eax\n\t"
        "subl %eax, %esp\n\t"
        "andl $-16, %esp\n\t"  // the callee finds its arguments on an aligned stack
        "xorl %edx, %edx\n"
        "1:\n\t"
        "cmpl %ecx, %edx\n\t"
        "jae 2f\n\t"
        "movl (%esi,%edx,4), %eax\n\t"
        "movl %eax, (%esp,%edx,4)\n\t"
        "incl %edx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "calll *8(%ebp)\n\t"
        "leal -4(%ebp), %esp\n\t"  // whatever the callee popped
        "popl %esi\n\t"
        "popl %ebp\n\t"
        "ret");
}

std::uint32_t Word(std::uint32_t value) {
    return value;
}
std::uint32_t Word(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}
template <typename T>
std::uint32_t Word(T* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
#endif

// Calls a function of the library with the arguments of its C declaration.
template <typename... Args>
TavoStatus Call(void* function, Args... args) {
#if defined(__i386__)
    const std::array<std::uint32_t, sizeof...(Args)> words{Word(args)...};
    return CallRestoringStack(function, words.data(), static_cast<std::uint32_t>(words.size()));
#else
    return reinterpret_cast<std::int32_t (*)(Args...)>(function)(args...);
#endif
}

// The names a function may carry: plain (C, or __stdcall exported through a .def file), and on 32-bit x86
// also decorated as __stdcall, as MinGW exports them and as the Microsoft tools do.
std::array<std::string, 3> Names(const FunctionName& function) {
#if defined(__i386__)
    const std::string suffix = "@" + std::to_string(function.argumentBytes);
    return {function.name, function.name + suffix, "_" + std::string(function.name) + suffix};
#else
    return {function.name, {}, {}};
#endif
}

class LoadedDevice final : public DeviceAccess {
public:
    LoadedDevice(detail::DynamicLibrary library, const std::array<void*, FUNCTION_COUNT>& functions)
        : library_(std::move(library)), functions_(functions) {}

    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) override {
        std::uint32_t opened = 0;  // a library that does not reach the unit may leave it as it was
        const TavoStatus status = Call(functions_[OPEN], &opened, address, option);
        handle = opened;
        return status;
    }
    TavoStatus TAVO_Close(DeviceSession handle) override {
        return Call(functions_[CLOSE], static_cast<std::uint32_t>(handle));
    }
    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        return Call(functions_[FLASH_READ], static_cast<std::uint32_t>(handle), offset, static_cast<void*>(buffer),
                    count);
    }
    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        return Call(functions_[FLASH_WRITE], static_cast<std::uint32_t>(handle), offset, static_cast<const void*>(data),
                    count);
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        return Call(functions_[FLASH_ERASE_BLK], static_cast<std::uint32_t>(handle), block);
    }

private:
    detail::DynamicLibrary library_;  // outlives every call through functions_
    std::array<void*, FUNCTION_COUNT> functions_;
};

}  // namespace

LoadedLibrary LoadDeviceLibrary(const std::filesystem::path& library) {
    std::string error;
    detail::DynamicLibrary loaded = detail::DynamicLibrary::Open(library, error);
    if (!loaded) return {nullptr, "ライブラリを読み込めませんでした (" + error + ")。"};
    std::array<void*, FUNCTION_COUNT> functions{};
    for (std::size_t i = 0; i < FUNCTION_COUNT; ++i) {
        for (const std::string& name : Names(FUNCTIONS[i])) {
            if (name.empty()) break;
            functions[i] = loaded.Find(name.c_str());
            if (functions[i] != nullptr) break;
        }
        if (functions[i] == nullptr) return {nullptr, "関数 " + std::string(FUNCTIONS[i].name) + " がありません。"};
    }
    return {std::make_unique<LoadedDevice>(std::move(loaded), functions), {}};
}

}  // namespace zirkconf
