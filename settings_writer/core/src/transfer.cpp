/*
 * Runs the two settings transfers with the unit. Each opens a session, tells the user of any
 * failure while the unit is still open, and closes the unit before success is shown or read
 * settings are returned. A write encodes the settings and appends them to the settings block. It
 * asks before erasing when the last record lacks the magic, or when AppendSlot meets a slot that
 * is not blank. A read decodes the last slot over a copy of the held settings.
 */
#include "zirkconf/transfer.hpp"

#include <cstdio>
#include <utility>

#include "zirkconf/slot_store.hpp"

namespace zirkconf {
namespace {

// Shows an Ok-only box with the transfer's caption; the callers here do not use the answer.
MessageAnswer Tell(const TransferMessages& messages, std::string text, MessageIcon icon) {
    return messages.boxes.ShowMessage(
        MessageRequest{std::move(text), messages.caption, MessageButtons::Ok, icon, MessageAnswer::Ok});
}

// FormatStatus gives eight hex digits, so status 0x1F follows the prefix as 0000001F.
std::string WithStatus(std::string_view prefix, TavoStatus status) {
    std::string text(prefix);
    text += FormatStatus(status);
    return text;
}

// The unit opened for one transfer. It is closed once: by Close() where the close must come before what is
// told next, otherwise when the transfer ends, after its last message. A unit that was not reached is not closed.
class OpenSession {
public:
    // Opens in the constructor; a handle of 0 means the unit was not reached.
    OpenSession(DeviceAccess& device, const ConnectionOptions& options)
        : device_(device), handle_(OpenDeviceSession(device, options)) {}
    ~OpenSession() { Close(); }
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;

    bool IsOpen() const { return handle_ != 0; }
    DeviceSession Handle() const { return handle_; }
    void Close() {
        // std::exchange zeroes handle_ before the close call, so the destructor after an explicit
        // Close does nothing.
        if (handle_ != 0) device_.TAVO_Close(std::exchange(handle_, 0));
    }

private:
    DeviceAccess& device_;
    DeviceSession handle_;
};

}  // namespace

std::string FormatStatus(TavoStatus status) {
    char text[9];
    // Eight digits plus the terminator fit in 9 chars, and a negative status prints in its
    // unsigned 32-bit form, so -1 gives FFFFFFFF.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    return text;
}

DeviceSession OpenDeviceSession(DeviceAccess& device, const ConnectionOptions& options) {
    // Success is judged only by the handle, which stays 0 unless TAVO_OpenA sets it. A nonzero
    // autoAddress passes a null address; otherwise the dotted text of deviceAddress is passed,
    // kept in a local so its c_str lives through the call.
    DeviceSession handle = 0;
    if (options.autoAddress != 0) {
        device.TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
    } else {
        const std::string address = FormatDottedAddress(options.deviceAddress);
        device.TAVO_OpenA(handle, address.c_str(), TAVO_OPEN_OPTION);
    }
    return handle;
}

EraseConsent ConfirmEraseSettingsArea(DeviceAccess& device, DeviceSession session, const TransferMessages& messages) {
    // No is the default answer, so anything but an explicit Yes aborts.
    const MessageAnswer answer =
        messages.boxes.ShowMessage(MessageRequest{std::string(MSG_CONFIRM_ERASE), messages.caption,
                                                  MessageButtons::YesNo, MessageIcon::Question, MessageAnswer::No});
    if (answer != MessageAnswer::Yes) {
        Tell(messages, std::string(MSG_WRITE_ABORTED), MessageIcon::Information);
        // Aborted carries TAVO_OK because no device call failed.
        return EraseConsent{false, WriteOutcome::Aborted, TAVO_OK};
    }
    if (const TavoStatus status = device.TAVO_FlashEraseBlk(session, SETTINGS_BLOCK); status != TAVO_OK) {
        Tell(messages, WithStatus(MSG_ERASE_FAILED_PREFIX, status), MessageIcon::Exclamation);
        return EraseConsent{false, WriteOutcome::EraseFailed, status};
    }
    return EraseConsent{true, WriteOutcome::Written, TAVO_OK};
}

WriteResult WriteSettingsToDevice(DeviceAccess& device, const ConnectionOptions& options,
                                  const DeviceSettings& settings, const TransferMessages& messages) {
    WriteResult result;
    result.record = EncodeSettings(settings);
    // Sets outcome and status and returns result by value, so every exit carries the encoded
    // record.
    const auto ended = [&result](WriteOutcome outcome, TavoStatus status = TAVO_OK) {
        result.outcome = outcome;
        result.status = status;
        return result;
    };

    // Every failure below is told while the unit is still open; the session closes it on the way out.
    OpenSession session(device, options);
    if (!session.IsOpen()) {
        Tell(messages, std::string(MSG_CONNECT_FAILED), MessageIcon::Exclamation);
        return ended(WriteOutcome::Unreachable);
    }

    SettingsRecord latest;
    // Only a record that reads but lacks the magic asks for an erase. An empty block or a read
    // error goes on to the append, which reports its own failure.
    if (ReadLastSlot(device, session.Handle(), SETTINGS_BLOCK, latest) == TAVO_OK && !HasRecordMagic(latest)) {
        if (const EraseConsent consent = ConfirmEraseSettingsArea(device, session.Handle(), messages);
            !consent.erased) {
            return ended(consent.outcome, consent.status);
        }
    }

    TavoStatus status = AppendSlot(device, session.Handle(), SETTINGS_BLOCK, result.record);
    // After the erase the block is blank, so the second append writes slot 0.
    if (status == SLOT_ERR_NOT_BLANK) {
        if (const EraseConsent consent = ConfirmEraseSettingsArea(device, session.Handle(), messages);
            !consent.erased) {
            return ended(consent.outcome, consent.status);
        }
        status = AppendSlot(device, session.Handle(), SETTINGS_BLOCK, result.record);
    }

    if (status != TAVO_OK) {
        Tell(messages, WithStatus(MSG_WRITE_FAILED_PREFIX, status), MessageIcon::Exclamation);
        return ended(WriteOutcome::Failed, status);
    }
    session.Close();  // success is told only once the unit is closed
    Tell(messages, std::string(MSG_WRITE_DONE), MessageIcon::Information);
    return ended(WriteOutcome::Written);
}

std::optional<DeviceSettings> ReadSettingsFromDevice(DeviceAccess& device, const ConnectionOptions& options,
                                                     const DeviceSettings& held, const TransferMessages& messages) {
    OpenSession session(device, options);
    if (!session.IsOpen()) {
        Tell(messages, std::string(MSG_CONNECT_FAILED), MessageIcon::Exclamation);
        return std::nullopt;
    }
    SettingsRecord latest;
    if (ReadLastSlot(device, session.Handle(), SETTINGS_BLOCK, latest) != TAVO_OK || !HasRecordMagic(latest)) {
        Tell(messages, std::string(MSG_READ_FAILED), MessageIcon::Exclamation);
        return std::nullopt;
    }
    session.Close();  // the unit is closed before the window changes
    // Decoding works on a copy, so held is unchanged, and whatever the record does not set keeps
    // its held value.
    DeviceSettings read = held;
    DecodeSettings(latest, read);
    return read;
}

}  // namespace zirkconf
