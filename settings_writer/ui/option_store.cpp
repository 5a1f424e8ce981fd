/*
 * Loads and saves the connection options through an OptionStore, and implements that store on
 * QSettings under the organisation name and the application name. Each read or write opens its own
 * QSettings object, keyed as section and value name joined by a slash. Missing or unreadable
 * values fall back to defaults: automatic addressing on, and the default address and mask texts.
 */
#include "option_store.hpp"

#include <QSettings>
#include <QVariant>

namespace zirkconf::ui {

ConnectionOptions LoadConnectionOptions(OptionStore& store) {
    ConnectionOptions options;
    // An absent value gives 1, automatic addressing.
    options.autoAddress = store.ReadInt(DHCP_VALUE).value_or(1);
    options.deviceAddress = ParseDottedAddress(store.ReadText(ADDRESS_VALUE).value_or(DEFAULT_ADDRESS_TEXT));
    options.subnetMask = ParseDottedAddress(store.ReadText(MASK_VALUE).value_or(DEFAULT_MASK_TEXT));
    return options;
}

void SaveConnectionOptions(OptionStore& store, const ConnectionOptions& options) {
    store.WriteInt(DHCP_VALUE, options.autoAddress);
    // The fixed pair is written only with automatic addressing off, so the last fixed address and
    // mask survive a spell of automatic addressing.
    if (options.autoAddress == 0) {
        store.WriteText(ADDRESS_VALUE, FormatDottedAddress(options.deviceAddress));
        store.WriteText(MASK_VALUE, FormatDottedAddress(options.subnetMask));
    }
}

namespace {

QString Key(const char* name) {
    return QStringLiteral("%1/%2").arg(QLatin1String(OPTION_SECTION), QLatin1String(name));
}

}  // namespace

QSettingsOptionStore::QSettingsOptionStore(QString applicationName) : applicationName_(std::move(applicationName)) {}

std::optional<std::int32_t> QSettingsOptionStore::ReadInt(const char* name) {
    QSettings settings(QLatin1String(ORGANISATION), applicationName_);
    const QVariant value = settings.value(Key(name));
    // An absent value and one that is no number both read as missing, so the caller's default
    // applies.
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) return std::nullopt;
    // A 32-bit value: what does not fit is read as its low 32 bits, as a DWORD would be.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<qulonglong>(number)));
}

std::optional<std::string> QSettingsOptionStore::ReadText(const char* name) {
    QSettings settings(QLatin1String(ORGANISATION), applicationName_);
    const QVariant value = settings.value(Key(name));
    if (!value.isValid()) return std::nullopt;
    // The text comes back as UTF-8.
    return value.toString().toStdString();
}

void QSettingsOptionStore::WriteInt(const char* name, std::int32_t value) {
    QSettings settings(QLatin1String(ORGANISATION), applicationName_);
    settings.setValue(Key(name), value);
    // Failures to store are not reported: the options simply come back as defaults next time.
}

void QSettingsOptionStore::WriteText(const char* name, const std::string& value) {
    QSettings settings(QLatin1String(ORGANISATION), applicationName_);
    settings.setValue(Key(name), QString::fromStdString(value));
}

QString QSettingsOptionStore::Location() const {
    QSettings settings(QLatin1String(ORGANISATION), applicationName_);
    // The file or registry path QSettings uses for this organisation and application.
    return settings.fileName();
}

}  // namespace zirkconf::ui
