// The write and read transfers behind the main window's "設定書込み" and "設定読出し" buttons.
//
// Each transfer opens the unit, works on the settings block through the slot store, closes the unit
// before it ends and tells every outcome in a message box. It takes what it needs and gives back what
// it read or how it ended; taking the values from the window and showing them are the window's part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zirkconf/connection_options.hpp"
#include "zirkconf/device_access.hpp"
#include "zirkconf/message_box.hpp"
#include "zirkconf/settings_record.hpp"

namespace zirkconf {

// Where a transfer tells the user: the boxes, with the application name as every caption.
struct TransferMessages {
    MessageBoxService& boxes;
    std::string caption;
};

enum class WriteOutcome {
    Unreachable,  // the unit could not be opened
    Aborted,      // the user did not let the settings block be erased
    EraseFailed,  // the user did, and the erase failed
    Failed,       // storing the record failed
    Written,
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Unreachable;
    TavoStatus status = TAVO_OK;  // the failing status for EraseFailed and Failed
    SettingsRecord record{};      // the record image built from the settings, whatever the outcome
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

// How the question before an erase ended.
struct EraseConsent {
    bool erased = false;                           // the block was erased: the write may go on
    WriteOutcome outcome = WriteOutcome::Aborted;  // otherwise Aborted or EraseFailed; the user has been told
    TavoStatus status = TAVO_OK;                   // the erase's status
};

// Asks whether the settings block may be erased; on Yes erases it. The session stays open.
EraseConsent ConfirmEraseSettingsArea(DeviceAccess& device, DeviceSession session, const TransferMessages& messages);

// Button "設定書込み", once the window has taken the settings from its controls and checked them:
// encode, open, check the latest record, store, close, tell.
WriteResult WriteSettingsToDevice(DeviceAccess& device, const ConnectionOptions& options,
                                  const DeviceSettings& settings, const TransferMessages& messages);

// Button "設定読出し": open, read the latest record, close. Gives the settings that the record carries on
// top of held (the client values stay held when the record's client flag is clear), which the window then
// shows; nothing when the unit was unreachable or held no record of its own (the user has been told).
std::optional<DeviceSettings> ReadSettingsFromDevice(DeviceAccess& device, const ConnectionOptions& options,
                                                     const DeviceSettings& held, const TransferMessages& messages);

}  // namespace zirkconf
