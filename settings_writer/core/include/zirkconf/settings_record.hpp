// The thirteen settings values of the unit's telnet firmware and their 128-byte flash record.
//
// Pure conversions on byte arrays: nothing here touches a device, a window or a file.
// Texts are byte strings in the program's narrow encoding (UTF-8 on Linux, the ANSI code page
// on Windows); they are counted in bytes and stored byte for byte, without any conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zirkconf {

// What the main window edits. Members start with the window's start values. The numbers are 16-bit,
// as the record keeps them: the window checks them into these members, nothing is cut on the way.
struct DeviceSettings {
    std::uint16_t serverPort = 23;
    std::string serverPassword;
    // Each range: 0 = unipolar, 1 = bipolar. The window reports -1 when no button of a pair is checked;
    // anything but 1 is encoded as unipolar.
    std::int32_t rangeAD0 = 0;
    std::int32_t rangeAD1 = 0;
    std::int32_t rangeDA0 = 0;
    std::int32_t rangeDA1 = 0;
    bool outputsReadOnly = false;
    bool clientEnabled = false;
    std::string remoteServer;
    std::uint16_t clientPort = 23;
    std::string clientPassword;  // only its first 16 bytes fit into the record
    std::uint16_t monitorInterval = 1000;
    bool statusToPout = false;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

inline constexpr std::size_t SETTINGS_RECORD_SIZE = 128;

// The record image, big-endian, 0xFF wherever no field writes.
using SettingsRecord = std::array<std::uint8_t, SETTINGS_RECORD_SIZE>;

// Byte offsets and widths of the record's fields.
inline constexpr std::size_t RECORD_IN_USE = 0;             // 2 bytes, 0x00 0x00
inline constexpr std::size_t RECORD_VERSION = 2;            // 2 bytes, 1
inline constexpr std::size_t RECORD_MAGIC = 4;              // "ZKTL"
inline constexpr std::size_t RECORD_SERVER_PASSWORD = 8;    // text, 16
inline constexpr std::size_t RECORD_SERVER_PORT = 24;       // 2 bytes
inline constexpr std::size_t RECORD_ANALOG_RANGES = 26;     // bits RANGE_*
inline constexpr std::size_t RECORD_FLAGS = 27;             // bits FLAG_*
inline constexpr std::size_t RECORD_CLIENT_PORT = 28;       // 2 bytes
inline constexpr std::size_t RECORD_MONITOR_INTERVAL = 30;  // 2 bytes
inline constexpr std::size_t RECORD_CLIENT_PASSWORD = 32;   // text, 16
inline constexpr std::size_t RECORD_REMOTE_SERVER = 48;     // text, 64
inline constexpr std::size_t RECORD_RESERVED = 112;         // 16 bytes, never written

inline constexpr std::size_t PASSWORD_FIELD_WIDTH = 16;
inline constexpr std::size_t REMOTE_SERVER_FIELD_WIDTH = 64;
inline constexpr std::uint16_t RECORD_FORMAT_VERSION = 1;
inline constexpr std::array<std::uint8_t, 4> RECORD_MAGIC_BYTES = {'Z', 'K', 'T', 'L'};

// Bits of the analog ranges byte: 1 = bipolar. The outputs take the low bits.
inline constexpr std::uint8_t RANGE_DA0_BIPOLAR = 0x01;
inline constexpr std::uint8_t RANGE_DA1_BIPOLAR = 0x02;
inline constexpr std::uint8_t RANGE_AD0_BIPOLAR = 0x04;
inline constexpr std::uint8_t RANGE_AD1_BIPOLAR = 0x08;

// Bits of the flags byte.
inline constexpr std::uint8_t FLAG_OUTPUTS_READ_ONLY = 0x01;
inline constexpr std::uint8_t FLAG_CLIENT_ENABLED = 0x02;
inline constexpr std::uint8_t FLAG_STATUS_TO_POUT = 0x04;  // only together with FLAG_CLIENT_ENABLED

// Builds a complete record image. The client fields are written only when clientEnabled is on.
SettingsRecord EncodeSettings(const DeviceSettings& settings);

// On when bytes 4 to 7 are exactly "ZKTL".
bool HasRecordMagic(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image);

// Takes the record's values into settings. Without the client flag the client values keep what they
// held. No range checks: the window refuses bad values at the next write. Test HasRecordMagic first.
void DecodeSettings(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image, DeviceSettings& settings);

}  // namespace zirkconf
