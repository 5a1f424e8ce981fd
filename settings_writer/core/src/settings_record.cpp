/*
 * Lays out DeviceSettings as a fixed-size flash record and reads one back. EncodeSettings starts
 * from all 0xFF, as erased flash, then writes the in-use marker, format version, magic and each
 * field at its offset. Client fields are written only when the client is enabled. DecodeSettings
 * reads the same fields but checks neither magic nor version; HasRecordMagic is the separate test
 * for a record.
 */
#include "zirkconf/settings_record.hpp"

#include <algorithm>
#include <string_view>

namespace zirkconf {
namespace {

void PutU16(SettingsRecord& image, std::size_t offset, std::uint16_t value) {
    // High byte first, unlike the helper protocol's little-endian words.
    image[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
    image[offset + 1] = static_cast<std::uint8_t>(value & 0xFFu);
}

std::uint16_t GetU16(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image, std::size_t offset) {
    // Bytes 1F 90 give 0x1F90, that is 8080.
    return static_cast<std::uint16_t>((image[offset] << 8) | image[offset + 1]);
}

// Text bytes, then 0x00 up to the width; a longer text is cut, a full one has no terminator.
void PutText(SettingsRecord& image, std::size_t offset, std::size_t width, std::string_view text) {
    const std::size_t n = std::min(width, text.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), n,
                image.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset + n), width - n, std::uint8_t{0x00});
}

std::string GetText(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image, std::size_t offset, std::size_t width) {
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(offset);
    // Stops at the first 0x00, or at the width for a field filled to the edge, so either form
    // written by PutText reads back whole.
    const auto last = std::find(first, first + static_cast<std::ptrdiff_t>(width), std::uint8_t{0x00});
    return std::string(first, last);
}

std::uint8_t Bit(std::int32_t range, std::uint8_t mask) {
    // Only an explicit 1 is bipolar: -1 (no button of the pair ticked) keeps the unipolar start value
    // instead of spilling into the other bits.
    return range == 1 ? mask : std::uint8_t{0};
}

}  // namespace

SettingsRecord EncodeSettings(const DeviceSettings& settings) {
    SettingsRecord image;
    // Fields left unwritten, such as the client fields when the client is off, keep the erased
    // value 0xFF.
    image.fill(0xFF);
    image[RECORD_IN_USE] = 0x00;
    image[RECORD_IN_USE + 1] = 0x00;
    PutU16(image, RECORD_VERSION, RECORD_FORMAT_VERSION);
    std::copy(RECORD_MAGIC_BYTES.begin(), RECORD_MAGIC_BYTES.end(), image.begin() + RECORD_MAGIC);
    PutU16(image, RECORD_SERVER_PORT, settings.serverPort);
    PutText(image, RECORD_SERVER_PASSWORD, PASSWORD_FIELD_WIDTH, settings.serverPassword);
    // Every bit of the byte is set here, replacing the 0xFF fill; each range adds its mask only
    // when it is 1.
    image[RECORD_ANALOG_RANGES] = static_cast<std::uint8_t>(
        Bit(settings.rangeAD1, RANGE_AD1_BIPOLAR) | Bit(settings.rangeAD0, RANGE_AD0_BIPOLAR) |
        Bit(settings.rangeDA1, RANGE_DA1_BIPOLAR) | Bit(settings.rangeDA0, RANGE_DA0_BIPOLAR));
    std::uint8_t flags = settings.outputsReadOnly ? FLAG_OUTPUTS_READ_ONLY : std::uint8_t{0};
    if (settings.clientEnabled) {
        flags |= FLAG_CLIENT_ENABLED;
        // Written only under the client flag, matching the decoder, which reads these fields only
        // when that flag is set.
        PutText(image, RECORD_REMOTE_SERVER, REMOTE_SERVER_FIELD_WIDTH, settings.remoteServer);
        PutText(image, RECORD_CLIENT_PASSWORD, PASSWORD_FIELD_WIDTH, settings.clientPassword);
        PutU16(image, RECORD_CLIENT_PORT, settings.clientPort);
        PutU16(image, RECORD_MONITOR_INTERVAL, settings.monitorInterval);
        if (settings.statusToPout) {
            flags |= FLAG_STATUS_TO_POUT;
        }
    }
    image[RECORD_FLAGS] = flags;
    return image;
}

// Compares only the magic bytes; the in-use marker and version are not looked at.
bool HasRecordMagic(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image) {
    return std::equal(RECORD_MAGIC_BYTES.begin(), RECORD_MAGIC_BYTES.end(), image.begin() + RECORD_MAGIC);
}

void DecodeSettings(std::span<const std::uint8_t, SETTINGS_RECORD_SIZE> image, DeviceSettings& settings) {
    settings.serverPort = GetU16(image, RECORD_SERVER_PORT);
    settings.serverPassword = GetText(image, RECORD_SERVER_PASSWORD, PASSWORD_FIELD_WIDTH);
    const std::uint8_t ranges = image[RECORD_ANALOG_RANGES];
    // Each range comes back as 0 or 1, never -1; a -1 given to EncodeSettings reads back as 0.
    settings.rangeDA0 = (ranges & RANGE_DA0_BIPOLAR) != 0 ? 1 : 0;
    settings.rangeDA1 = (ranges & RANGE_DA1_BIPOLAR) != 0 ? 1 : 0;
    settings.rangeAD0 = (ranges & RANGE_AD0_BIPOLAR) != 0 ? 1 : 0;
    settings.rangeAD1 = (ranges & RANGE_AD1_BIPOLAR) != 0 ? 1 : 0;
    const std::uint8_t flags = image[RECORD_FLAGS];
    settings.outputsReadOnly = (flags & FLAG_OUTPUTS_READ_ONLY) != 0;
    if ((flags & FLAG_CLIENT_ENABLED) != 0) {
        settings.clientEnabled = true;
        settings.remoteServer = GetText(image, RECORD_REMOTE_SERVER, REMOTE_SERVER_FIELD_WIDTH);
        settings.clientPassword = GetText(image, RECORD_CLIENT_PASSWORD, PASSWORD_FIELD_WIDTH);
        settings.clientPort = GetU16(image, RECORD_CLIENT_PORT);
        settings.monitorInterval = GetU16(image, RECORD_MONITOR_INTERVAL);
        settings.statusToPout = (flags & FLAG_STATUS_TO_POUT) != 0;
    } else {
        // The remote server, client password, ports, interval and status flag keep whatever values
        // settings already held.
        settings.clientEnabled = false;
    }
}

}  // namespace zirkconf
