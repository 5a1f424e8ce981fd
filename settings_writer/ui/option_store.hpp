// The per-user stored connection options: section "Option" of the application's profile, below the
// organisation "Quendal" and the application name. On Windows that is the registry key
// HKEY_CURRENT_USER\Software\Quendal\<application name>\Option; elsewhere the file QSettings keeps
// for that organisation and application (~/.config/Quendal/<application name>.conf on Linux).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "zirkconf/connection_options.hpp"

namespace zirkconf::ui {

inline constexpr const char* ORGANISATION = "Quendal";
inline constexpr const char* OPTION_SECTION = "Option";
inline constexpr const char* DHCP_VALUE = "DHCP";
inline constexpr const char* ADDRESS_VALUE = "IPAddress";
inline constexpr const char* MASK_VALUE = "Subnetmask";
inline constexpr const char* DEFAULT_ADDRESS_TEXT = "192.168.0.10";
inline constexpr const char* DEFAULT_MASK_TEXT = "255.255.255.0";

// Values of the "Option" section. Reads give nullopt for a missing or unreadable value; writes fail
// silently.
class OptionStore {
public:
    virtual ~OptionStore() = default;
    virtual std::optional<std::int32_t> ReadInt(const char* name) = 0;
    virtual std::optional<std::string> ReadText(const char* name) = 0;
    virtual void WriteInt(const char* name, std::int32_t value) = 0;
    virtual void WriteText(const char* name, const std::string& value) = 0;
};

// DHCP 1, address 192.168.0.10, mask 255.255.255.0 when missing; a text that is no dotted address
// becomes 255.255.255.255.
ConnectionOptions LoadConnectionOptions(OptionStore& store);

// "DHCP" always; "IPAddress" and "Subnetmask" only for a fixed address, so that the fixed address
// comes back when automatic is turned off again.
void SaveConnectionOptions(OptionStore& store, const ConnectionOptions& options);

// The store over QSettings (organisation "Quendal", application = applicationName).
class QSettingsOptionStore final : public OptionStore {
public:
    explicit QSettingsOptionStore(QString applicationName);

    std::optional<std::int32_t> ReadInt(const char* name) override;
    std::optional<std::string> ReadText(const char* name) override;
    void WriteInt(const char* name, std::int32_t value) override;
    void WriteText(const char* name, const std::string& value) override;

    // Where the values live (file path, or registry path on Windows).
    QString Location() const;

private:
    QString applicationName_;
};

}  // namespace zirkconf::ui
