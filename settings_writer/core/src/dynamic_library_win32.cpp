// Loading a library on Windows: by its full path, and the libraries it imports in turn only from its own
// folder and the system folder, never from the current folder or PATH, where anyone may plant a DLL.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "dynamic_library.hpp"

namespace zirkconf::detail {

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& file, std::string& error) {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes only a fully qualified path, with backslashes.
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(file, ignored);
    if (full.empty()) full = file;
    full.make_preferred();
    // A broken image must not stop the program with a system dialog of its own: the caller tells the user.
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module =
        LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD code = GetLastError();
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) {
        error = "Windows のエラー " + std::to_string(code);
        return DynamicLibrary();
    }
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

void* DynamicLibrary::Find(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

}  // namespace zirkconf::detail
