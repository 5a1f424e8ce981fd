/*
 * Reads and writes values below HKEY_CURRENT_USER with the Windows registry calls directly, so
 * tests see the type a value is stored with and its raw bytes. Reading asks twice: once for the
 * size, then for the data into a buffer of that size.
 */
#include "registry_probe.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zirkconf::ui::testing {

std::optional<RegistryValue> ReadUserRegistryValue(const char* key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The null buffer makes this call report only the type and the byte count. RRF_NOEXPAND keeps
    // expandable text as stored.
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    QByteArray data(static_cast<int>(size), '\0');
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The second call may write fewer bytes than first reported, so the buffer is cut to what was
    // written.
    data.truncate(static_cast<int>(size));
    // Any other type is named by its number in decimal.
    const QByteArray typeName = type == REG_DWORD ? QByteArray("REG_DWORD")
                                : type == REG_SZ  ? QByteArray("REG_SZ")
                                                  : QByteArray::number(static_cast<qulonglong>(type));
    return RegistryValue{typeName, data};
}

bool WriteUserRegistryDword(const char* key, const char* name, std::uint32_t value) {
    const DWORD data = value;
    return RegSetKeyValueA(HKEY_CURRENT_USER, key, name, REG_DWORD, &data, sizeof(data)) == ERROR_SUCCESS;
}

}  // namespace zirkconf::ui::testing
