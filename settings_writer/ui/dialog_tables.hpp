// The four dialogs of Zirkconf as tables (see dialog_template.hpp).
#pragma once

#include <cstddef>

#include "dialog_template.hpp"

namespace zirkconf::ui {

// Dialog ids.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_ADDRESS = 104;
inline constexpr int IDD_STATUS_HELP = 129;

// Commands and controls.
// The Windows headers define IDOK and IDCANCEL as macros with these very values.
#ifndef IDOK
inline constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
inline constexpr int IDCANCEL = 2;
#endif
inline constexpr int IDC_WRITE = 3;
inline constexpr int IDC_FIRMWARE = 4;
inline constexpr int IDC_ADDRESS = 5;
inline constexpr int IDC_READ = 6;
inline constexpr int IDM_ABOUTBOX = 16;
inline constexpr int IDC_SERVER_PORT = 1000;
inline constexpr int IDC_SERVER_PASSWORD = 1001;
inline constexpr int IDC_AD0_UNIPOLAR = 1002;
inline constexpr int IDC_AD0_BIPOLAR = 1003;
inline constexpr int IDC_AD1_UNIPOLAR = 1005;
inline constexpr int IDC_AD1_BIPOLAR = 1006;
inline constexpr int IDC_DA0_UNIPOLAR = 1008;
inline constexpr int IDC_DA0_BIPOLAR = 1009;
inline constexpr int IDC_DA1_UNIPOLAR = 1011;
inline constexpr int IDC_DA1_BIPOLAR = 1012;
inline constexpr int IDC_OUTPUTS_READ_ONLY = 1014;
inline constexpr int IDC_CLIENT_ENABLED = 1015;
inline constexpr int IDC_REMOTE_SERVER = 1016;
inline constexpr int IDC_CLIENT_PORT = 1017;
inline constexpr int IDC_CLIENT_PASSWORD = 1018;
inline constexpr int IDC_MONITOR_INTERVAL = 1019;
inline constexpr int IDC_STATUS_TO_POUT = 1020;
inline constexpr int IDC_STATUS_HELP = 1021;
// Address dialog.
inline constexpr int IDC_DEVICE_ADDRESS = 1005;
inline constexpr int IDC_SUBNET_MASK = 1006;
inline constexpr int IDC_AUTO_ADDRESS = 1007;
// About box.
inline constexpr int IDC_ABOUT_ICON = 128;
inline constexpr std::size_t ABOUT_UNIT_LINE = 2;  // template index of the line that names the unit

extern const DialogTemplate ABOUT_BOX_TEMPLATE;
extern const DialogTemplate MAIN_WINDOW_TEMPLATE;
extern const DialogTemplate ADDRESS_DIALOG_TEMPLATE;
extern const DialogTemplate STATUS_HELP_TEMPLATE;

// String table.
inline constexpr const char* ABOUT_MENU_TEXT = "Zirkconf のﾊﾞｰｼﾞｮﾝ情報(&A)...";               // 101
inline constexpr const char* SOCKET_STARTUP_FAILED = "Windows ｿｹｯﾄの初期化に失敗しました。";  // 103
// The About box's second line: where a write really goes.
inline constexpr const char* ABOUT_UNIT_PREFIX = "模擬装置: ";
inline constexpr const char* ABOUT_UNIT_NO_IMAGE = "模擬装置: イメージファイルの場所が決められません";
inline constexpr const char* ABOUT_LIBRARY_PREFIX = "ライブラリ: ";
inline constexpr const char* ABOUT_UNUSABLE_LIBRARY_PREFIX = "使えないライブラリ: ";
// The main window's title while the simulated unit serves: seen at a glance, so nobody takes it for a real unit.
// Message boxes keep the application name as their caption.
inline constexpr const char* MAIN_TITLE_SIMULATED = "Zirkconf - シミュレーション";

}  // namespace zirkconf::ui
