// The write and read transfers behind the main window's "設定書込み" and "設定読出し" buttons.
//
// Each transfer opens the unit, works on the settings block through the slot store, closes the unit
// before it ends and tells every outcome in a message box. The transfers reach the window only through
// TransferWindow, so the real window and the tests' recorder plug in alike.
#pragma once

#include <string>
#include <string_view>

#include "zirkconf/connection_options.hpp"
#include "zirkconf/device_access.hpp"
#include "zirkconf/message_box.hpp"
#include "zirkconf/settings_record.hpp"

namespace zirkconf {

// What a transfer needs of the main window.
class TransferWindow {
public:
    virtual ~TransferWindow() = default;
    // Validates the controls and takes their values into Settings(); on failure it has told the user.
    virtual bool CollectSettings() = 0;
    // Puts every value of Settings() into its control.
    virtual void ShowSettings() = 0;
    // Enables the client controls when the client box is ticked, disables them otherwise.
    virtual void UpdateClientControls() = 0;
    virtual DeviceSettings& Settings() = 0;
    virtual const ConnectionOptions& Connection() const = 0;
    // The window's 128-byte record image, rebuilt on every write.
    virtual SettingsRecord& RecordImage() = 0;
    virtual MessageBoxService& MessageBoxes() = 0;
    // Caption of every message box.
    virtual std::string ApplicationName() const = 0;
};

// The texts the transfers show (UTF-8).
inline constexpr std::string_view MSG_CONNECT_FAILED = "デバイスに接続できませんでした。";
inline constexpr std::string_view MSG_CONFIRM_ERASE =
    "設定領域が他のアプリケーションで使用されている可能性があります。\n消去して書き込みを続けますか?";
inline constexpr std::string_view MSG_ERASE_FAILED_PREFIX = "消去に失敗しました。QD_STATUS = ";
inline constexpr std::string_view MSG_WRITE_ABORTED = "書き込みを中断しました。";
inline constexpr std::string_view MSG_WRITE_FAILED_PREFIX = "書き込みに失敗しました。QD_STATUS = ";
inline constexpr std::string_view MSG_WRITE_DONE = "正常に終了しました。";
inline constexpr std::string_view MSG_READ_FAILED = "有効なデータが読み出せませんでした。";

// "%08X" of the status's 32-bit value: SLOT_ERR_NOT_BLANK gives "FFFF0212".
std::string FormatStatus(TavoStatus status);

// Opens the unit with no address when autoAddress is non-zero, else with deviceAddress as dotted text.
// 0 when the unit was unreachable.
DeviceSession OpenDeviceSession(DeviceAccess& device, const ConnectionOptions& options);

// Asks whether the settings block may be erased; on Yes erases it. On when the block was erased and
// the write may go on; otherwise the user has been told. The session stays open.
bool ConfirmEraseSettingsArea(TransferWindow& window, DeviceAccess& device, DeviceSession session);

// Button "設定書込み": collect, encode, open, check the latest record, store, close, tell.
void WriteSettingsToDevice(TransferWindow& window, DeviceAccess& device);

// Button "設定読出し": open, read the latest record, close, decode into the window, show.
void ReadSettingsFromDevice(TransferWindow& window, DeviceAccess& device);

}  // namespace zirkconf
