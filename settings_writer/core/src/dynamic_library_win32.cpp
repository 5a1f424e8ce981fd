// Loading a library on Windows: by its full path, and the libraries it imports in turn only from its own
// folder and the system folder, never from the current folder or PATH, where anyone may plant a DLL.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "dynamic_library.hpp"
#include "zirkconf/device_library.hpp"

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

namespace zirkconf {

// The program's own folder, then the system folder: places only an administrator or the user who put the
// program there can write. Never the current folder or PATH.
std::vector<std::filesystem::path> LibraryFolders() {
    std::vector<std::filesystem::path> folders;
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {  // up to 32 times MAX_PATH, far past any real path
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) break;
        if (length < buffer.size()) {
            buffer.resize(length);
            folders.push_back(std::filesystem::path(buffer).parent_path());
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (length > 0 && length < system.size()) {
        system.resize(length);
        folders.push_back(system);
    }
    return folders;
}

}  // namespace zirkconf
