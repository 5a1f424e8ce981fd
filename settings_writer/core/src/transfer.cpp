#include "zirkconf/transfer.hpp"

#include <cstdio>
#include <utility>

#include "zirkconf/slot_store.hpp"

namespace zirkconf {
namespace {

MessageAnswer Tell(TransferWindow& window, std::string text, MessageIcon icon) {
    return window.MessageBoxes().ShowMessage(
        MessageRequest{std::move(text), window.ApplicationName(), MessageButtons::Ok, icon, MessageAnswer::Ok});
}

std::string WithStatus(std::string_view prefix, TavoStatus status) {
    std::string text(prefix);
    text += FormatStatus(status);
    return text;
}

// The unit opened for one transfer. It is closed once: by Close() where the close must come before what is
// told next, otherwise when the transfer ends, after its last message. A unit that was not reached is not closed.
class OpenSession {
public:
    OpenSession(DeviceAccess& device, const ConnectionOptions& options)
        : device_(device), handle_(OpenDeviceSession(device, options)) {}
    ~OpenSession() { Close(); }
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;

    bool IsOpen() const { return handle_ != 0; }
    DeviceSession Handle() const { return handle_; }
    void Close() {
        if (handle_ != 0) device_.TAVO_Close(std::exchange(handle_, 0));
    }

private:
    DeviceAccess& device_;
    DeviceSession handle_;
};

}  // namespace

std::string FormatStatus(TavoStatus status) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    return text;
}

DeviceSession OpenDeviceSession(DeviceAccess& device, const ConnectionOptions& options) {
    DeviceSession handle = 0;
    if (options.autoAddress != 0) {
        device.TAVO_OpenA(handle, nullptr, TAVO_OPEN_OPTION);
    } else {
        const std::string address = FormatDottedAddress(options.deviceAddress);
        device.TAVO_OpenA(handle, address.c_str(), TAVO_OPEN_OPTION);
    }
    return handle;
}

bool ConfirmEraseSettingsArea(TransferWindow& window, DeviceAccess& device, DeviceSession session) {
    const MessageAnswer answer = window.MessageBoxes().ShowMessage(
        MessageRequest{std::string(MSG_CONFIRM_ERASE), window.ApplicationName(), MessageButtons::YesNo,
                       MessageIcon::Question, MessageAnswer::No});
    if (answer != MessageAnswer::Yes) {
        Tell(window, std::string(MSG_WRITE_ABORTED), MessageIcon::Information);
        return false;
    }
    if (const TavoStatus status = device.TAVO_FlashEraseBlk(session, SETTINGS_BLOCK); status != TAVO_OK) {
        Tell(window, WithStatus(MSG_ERASE_FAILED_PREFIX, status), MessageIcon::Exclamation);
        return false;
    }
    return true;
}

void WriteSettingsToDevice(TransferWindow& window, DeviceAccess& device) {
    if (!window.CollectSettings()) {
        return;
    }
    SettingsRecord& image = window.RecordImage();
    image = EncodeSettings(window.Settings());

    // Every failure below is told while the unit is still open; the session closes it on the way out.
    OpenSession session(device, window.Connection());
    if (!session.IsOpen()) {
        Tell(window, std::string(MSG_CONNECT_FAILED), MessageIcon::Exclamation);
        return;
    }

    SettingsRecord latest;
    if (ReadLastSlot(device, session.Handle(), SETTINGS_BLOCK, latest) == TAVO_OK && !HasRecordMagic(latest)) {
        if (!ConfirmEraseSettingsArea(window, device, session.Handle())) {
            return;
        }
    }

    TavoStatus status = AppendSlot(device, session.Handle(), SETTINGS_BLOCK, image);
    if (status == SLOT_ERR_NOT_BLANK) {
        if (!ConfirmEraseSettingsArea(window, device, session.Handle())) {
            return;
        }
        status = AppendSlot(device, session.Handle(), SETTINGS_BLOCK, image);
    }

    if (status != TAVO_OK) {
        Tell(window, WithStatus(MSG_WRITE_FAILED_PREFIX, status), MessageIcon::Exclamation);
        return;
    }
    session.Close();  // success is told only once the unit is closed
    Tell(window, std::string(MSG_WRITE_DONE), MessageIcon::Information);
}

void ReadSettingsFromDevice(TransferWindow& window, DeviceAccess& device) {
    OpenSession session(device, window.Connection());
    if (!session.IsOpen()) {
        Tell(window, std::string(MSG_CONNECT_FAILED), MessageIcon::Exclamation);
        return;
    }
    SettingsRecord latest;
    if (ReadLastSlot(device, session.Handle(), SETTINGS_BLOCK, latest) != TAVO_OK || !HasRecordMagic(latest)) {
        Tell(window, std::string(MSG_READ_FAILED), MessageIcon::Exclamation);
        return;
    }
    session.Close();  // the unit is closed before the window changes
    DecodeSettings(latest, window.Settings());
    window.ShowSettings();
    window.UpdateClientControls();
}

}  // namespace zirkconf
