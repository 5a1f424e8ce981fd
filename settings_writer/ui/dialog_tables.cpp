/*
 * Holds each dialog as a constant table of controls, where a row gives id, kind, caption, position
 * and size in dialog units, and flags. The four DialogTemplate objects at the end join a table
 * with its caption, client size, font family and point size. BuildDialog turns one template into
 * widgets, so row order is tab order and a group flag opens a new exclusive radio group. Ids only
 * need to be unique within one table: the address dialog reuses 1005 and 1006 from the main
 * window.
 */
#include "dialog_tables.hpp"

namespace zirkconf::ui {
namespace {

using K = ControlKind;
// One-letter flag aliases keep each row on one line; combine them with |, as in G | T.
constexpr unsigned T = TAB_STOP;
constexpr unsigned G = GROUP;
constexpr unsigned D = DISABLED;

// These are the family names exactly as the templates ask for them. InstallFontSubstitutions maps
// these same full-width spellings, so changing a character here loses the substitution.
const char* const P_GOTHIC = "ＭＳ Ｐゴシック";
const char* const GOTHIC = "ＭＳ ゴシック";

// Row index 2 is ABOUT_UNIT_LINE, the line the box fills in at run time; inserting a row above it
// puts that text on the wrong widget.
const ControlTemplate ABOUT_CONTROLS[] = {
    {IDC_ABOUT_ICON, K::Icon, "", 11, 17, 20, 20, NO_FLAGS},
    {NO_ID, K::Static, "Zirkconf Version 1.0", 40, 10, 119, 8, NO_FLAGS},
    // The simulated unit and its image file (set by the box): wide enough for the usual path.
    {NO_ID, K::Static, "", 40, 25, 188, 8, NO_FLAGS},
    {IDOK, K::DefaultPushButton, "OK", 178, 7, 50, 14, G | T},
};

// Edits and radios come first, so Tab visits them before the buttons, and the statics further down
// take no tab stop. Each unipolar button carries G, which makes AD0, AD1, DA0 and DA1 four
// separate pairs; dropping one G would merge two pairs into a single group of four. The client
// edits and the POUT status checkbox start disabled (D).
const ControlTemplate MAIN_CONTROLS[] = {
    {IDC_SERVER_PORT, K::Edit, "", 43, 16, 40, 12, T},
    {IDC_SERVER_PASSWORD, K::Edit, "", 43, 30, 68, 12, T},
    {IDC_AD0_UNIPOLAR, K::AutoRadio, "ユニポーラ", 44, 58, 46, 12, G | T},
    {IDC_AD0_BIPOLAR, K::AutoRadio, "バイポーラ", 94, 58, 46, 12, T},
    {IDC_AD1_UNIPOLAR, K::AutoRadio, "ユニポーラ", 44, 72, 46, 12, G | T},
    {IDC_AD1_BIPOLAR, K::AutoRadio, "バイポーラ", 94, 72, 46, 12, T},
    {IDC_DA0_UNIPOLAR, K::AutoRadio, "ユニポーラ", 44, 86, 46, 12, G | T},
    {IDC_DA0_BIPOLAR, K::AutoRadio, "バイポーラ", 94, 86, 46, 12, T},
    {IDC_DA1_UNIPOLAR, K::AutoRadio, "ユニポーラ", 44, 100, 46, 12, G | T},
    {IDC_DA1_BIPOLAR, K::AutoRadio, "バイポーラ", 94, 100, 46, 12, T},
    {IDC_REMOTE_SERVER, K::Edit, "", 42, 172, 104, 12, T | D},
    {IDC_CLIENT_PORT, K::Edit, "", 42, 186, 40, 12, T | D},
    {IDC_CLIENT_PASSWORD, K::Edit, "", 42, 200, 68, 12, T | D},
    {IDC_MONITOR_INTERVAL, K::Edit, "", 42, 214, 40, 12, T | D},
    {IDC_FIRMWARE, K::PushButton, "ファームウェアダウンロード", 2, 248, 90, 14, T},
    {IDC_WRITE, K::PushButton, "設定書込み", 2, 264, 50, 14, T},
    {IDC_ADDRESS, K::PushButton, "接続設定", 226, 264, 50, 14, T},
    {IDCANCEL, K::PushButton, "終了", 226, 280, 50, 14, T},
    {NO_ID, K::StaticVCenter, "ポート", 6, 16, 35, 12, NO_FLAGS},
    {NO_ID, K::Static, "- 公開するポート番号", 86, 18, 80, 10, NO_FLAGS},
    {NO_ID, K::StaticVCenter, "パスワード", 6, 30, 35, 12, NO_FLAGS},
    {NO_ID, K::Static, "- 操作を許可するためのパスワード\n   (スペース以外の半角英数記号)", 113, 32, 109, 18, NO_FLAGS},
    {NO_ID, K::StaticCenter, "AD0", 6, 58, 35, 12, NO_FLAGS},
    {NO_ID, K::StaticCenter, "AD1", 6, 72, 35, 12, NO_FLAGS},
    {NO_ID, K::StaticCenter, "DA0", 6, 86, 35, 12, NO_FLAGS},
    {NO_ID, K::StaticCenter, "DA1", 6, 100, 35, 12, NO_FLAGS},
    {IDC_OUTPUTS_READ_ONLY, K::AutoCheckBox, "出力変更を許可しない", 8, 114, 80, 12, T},
    {NO_ID, K::StaticVCenter, "- アナログ入出力の電圧範囲設定", 142, 58, 106, 10, NO_FLAGS},
    {NO_ID, K::StaticVCenter, "- 出力の変更ができなくなり、状態の読み取り専用になります", 88, 114, 179, 10, NO_FLAGS},
    {NO_ID, K::GroupBox, "サーバー設定 - Telnet サーバー機能の設定項目", 2, 4, 274, 126, NO_FLAGS},
    {IDC_CLIENT_ENABLED, K::AutoCheckBox, "クライアント機能を有効にする", 8, 142, 102, 12, T},
    {NO_ID, K::Static, " - リモートサーバーの入力を出力端子に反映します\n   ( P1 -> P4 , P2 -> PA )", 110, 142, 164, 18,
     NO_FLAGS},
    {NO_ID, K::GroupBox, "クライアント設定", 2, 160, 274, 84, NO_FLAGS},
    {NO_ID, K::Static, "ポート", 8, 188, 20, 10, NO_FLAGS},
    {NO_ID, K::Static, "サーバー", 8, 174, 30, 10, NO_FLAGS},
    {NO_ID, K::Static, "- 接続するサーバー名またはIPアドレス", 148, 174, 122, 10, NO_FLAGS},
    {NO_ID, K::Static, "- 接続するポート(サーバーで公開したポート番号)", 84, 188, 162, 10, NO_FLAGS},
    {NO_ID, K::Static, "パスワード", 6, 202, 32, 10, NO_FLAGS},
    {NO_ID, K::Static, "- サーバーで設定したパスワード", 112, 202, 110, 10, NO_FLAGS},
    {NO_ID, K::Static, "監視間隔", 6, 216, 32, 10, NO_FLAGS},
    {NO_ID, K::Static, "- サーバーの入力情報を読み取る間隔 100-65535(msec単位)", 84, 216, 184, 10, NO_FLAGS},
    {NO_ID, K::Static, "- Telnet機能に必要なファームウェアを装置にダウンロード", 96, 250, 178, 10, NO_FLAGS},
    {NO_ID, K::Static, "- ここで設定した内容を装置に書き込みます", 54, 266, 136, 10, NO_FLAGS},
    {IDC_STATUS_TO_POUT, K::AutoCheckBox, "サーバーとの接続ステータスをPOUTに出力", 6, 230, 140, 12, T | D},
    {IDC_READ, K::PushButton, "設定読出し", 2, 280, 50, 14, T},
    {NO_ID, K::Static, "- 現在の設定を読み出します", 54, 282, 136, 10, NO_FLAGS},
    {IDC_STATUS_HELP, K::PushButton, "ステータス", 150, 230, 38, 12, T},
};

// OK and Cancel lead the tab order and the checkbox comes last, after both address fields,
// although it is drawn above them. The long explanation uses \r as its line break.
const ControlTemplate ADDRESS_CONTROLS[] = {
    {IDOK, K::DefaultPushButton, "OK", 158, 152, 50, 14, T},
    {IDCANCEL, K::PushButton, "ｷｬﾝｾﾙ", 210, 152, 50, 14, T},
    {NO_ID, K::GroupBox, "一時的にデバイスに割り当てるアドレス", 2, 4, 258, 146, NO_FLAGS},
    {NO_ID, K::Static, "IPアドレス", 8, 114, 54, 12, NO_FLAGS},
    {IDC_DEVICE_ADDRESS, K::IpAddress, "IPAddress1", 78, 110, 100, 15, T},
    {NO_ID, K::Static, "サブネットマスク", 8, 132, 66, 12, NO_FLAGS},
    {IDC_SUBNET_MASK, K::IpAddress, "IPAddress1", 78, 130, 100, 15, T},
    {NO_ID, K::Static,
     "このプログラムではデバイスに一時的にIPアドレスを割り当てて通信を行います。"
     "一時的に使用するアドレスを設定してください。\r\r"
     "ブロードバンドルーター等によるDHCPサーバーが利用できる場合には「自動取得」をチェックしてください。\r\r"
     "ここで指定したアドレスは書き込みが終了した時点で開放されます。\r"
     "実際にデバイスをご使用の際に使用するアドレスとは異なります。",
     6, 16, 250, 72, NO_FLAGS},
    {IDC_AUTO_ADDRESS, K::AutoCheckBox, "自動取得", 8, 96, 92, 10, T},
};

// The single button carries IDCANCEL, yet it is the default push button. The bit lines are statics
// stacked every 12 units, from y 60 to y 120.
const ControlTemplate STATUS_HELP_CONTROLS[] = {
    {IDCANCEL, K::DefaultPushButton, "閉じる", 204, 134, 50, 14, T},
    {NO_ID, K::Static,
     "サーバーとの通信状態をPOUTに出力することができます。各ビットの意味は以下のようになります。\n\n"
     "POUT0,1 は正常動作を、POUT2-4 はエラーを示します。\n"
     "正常に動作している場合は POUT0 と POUT1 が\"ON\"になり、他は\"OFF\"となります。",
     4, 8, 246, 44, NO_FLAGS},
    {NO_ID, K::Static, "POUT0 - サーバーに正常にリンクした場合\"ON\"になります。", 4, 60, 212, 10, NO_FLAGS},
    {NO_ID, K::Static, "POUT1 - サーバーの入力端子と出力端子の同期に成功すると\"ON\"になります。", 4, 72, 240, 10,
     NO_FLAGS},
    {NO_ID, K::Static, "POUT2 - サーバー名を解決できない場合に\"ON\"になります。", 4, 84, 240, 10, NO_FLAGS},
    {NO_ID, K::Static, "POUT3 - サーバーに接続できない場合に\"ON\"になります。", 4, 96, 240, 10, NO_FLAGS},
    {NO_ID, K::Static, "POUT4 - サーバーへの要求がタイムアウトすると\"ON\"になります。", 4, 108, 240, 10, NO_FLAGS},
    {NO_ID, K::Static, "POUT5 - パスワードなどの設定情報に誤りがある場合\"ON\"になります。", 4, 120, 240, 10, NO_FLAGS},
};

}  // namespace

const DialogTemplate ABOUT_BOX_TEMPLATE{IDD_ABOUTBOX, "Zirkconfのﾊﾞｰｼﾞｮﾝ情報", 235, 55, P_GOTHIC, 9, ABOUT_CONTROLS};
// The client size is in dialog units. With base units 7 and 13, MulDiv as used in MapDialogRect
// turns 283 × 297 into 495 × 483 pixels (283·7/4 = 495.25 and 297·13/8 = 482.6, both rounded).
const DialogTemplate MAIN_WINDOW_TEMPLATE{IDD_MAIN, "Zirkconf", 283, 297, P_GOTHIC, 9, MAIN_CONTROLS};
// Only the address dialog asks for the fixed-pitch family.
const DialogTemplate ADDRESS_DIALOG_TEMPLATE{IDD_ADDRESS, "ネットワーク設定", 262, 167, GOTHIC, 9, ADDRESS_CONTROLS};
const DialogTemplate STATUS_HELP_TEMPLATE{IDD_STATUS_HELP,     "ステータスの意味", 259, 153, P_GOTHIC, 9,
                                          STATUS_HELP_CONTROLS};

}  // namespace zirkconf::ui
