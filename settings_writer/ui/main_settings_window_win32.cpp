// Where the main window offers its About entry on Windows: in the system menu.
#include <QByteArray>
#include <QContextMenuEvent>
#include <QShowEvent>
#include <QString>

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "dialog_tables.hpp"
#include "main_settings_window.hpp"

namespace zirkconf::ui {

// No menu of the window's own: the entry is in the system menu.
void MainSettingsWindow::contextMenuEvent(QContextMenuEvent* event) {
    QDialog::contextMenuEvent(event);
}

void MainSettingsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (systemMenuExtended_) return;
    systemMenuExtended_ = true;
    HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
    const std::wstring text = QString::fromUtf8(ABOUT_MENU_TEXT).toStdWString();
    if (menu != nullptr && !text.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text.c_str());
    }
}

bool MainSettingsWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const auto* msg = static_cast<const MSG*>(message);
    if (eventType == "windows_generic_MSG" && msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == IDM_ABOUTBOX) {
        OnAboutCommand();
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

}  // namespace zirkconf::ui
