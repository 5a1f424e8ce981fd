// Loading a library on POSIX systems: dlopen with every symbol bound at once, so a library that misses one of
// its own imports fails here rather than in the middle of a transfer, and kept local, so its names never
// stand in for anyone else's.
#include <dlfcn.h>

#include "dynamic_library.hpp"
#include "zirkconf/device_library.hpp"

namespace zirkconf::detail {

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& file, std::string& error) {
    // A name without a slash would be searched for along LD_LIBRARY_PATH and the system's folders.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(file, ignored);
    void* handle = dlopen((full.empty() ? file : full).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen";
        return DynamicLibrary();
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::Find(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::Close() {
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace zirkconf::detail

namespace zirkconf {

// Elsewhere than on Windows a library is only ever named.
std::vector<std::filesystem::path> LibraryFolders() {
    return {};
}

}  // namespace zirkconf
