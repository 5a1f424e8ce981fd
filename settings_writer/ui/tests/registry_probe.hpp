// The registry as other Windows programs see it, below HKEY_CURRENT_USER, through the system's own
// interface rather than QSettings: which type a value is stored with, and its bytes (ANSI for text).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace zirkconf::ui::testing {

struct RegistryValue {
    QByteArray type;  // "REG_DWORD", "REG_SZ", or the type's number
    QByteArray data;  // as stored; text with its terminating zero
};

std::optional<RegistryValue> ReadUserRegistryValue(const char* key, const char* name);
bool WriteUserRegistryDword(const char* key, const char* name, std::uint32_t value);

}  // namespace zirkconf::ui::testing
