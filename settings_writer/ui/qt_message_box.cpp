/*
 * Turns the program's message requests into Qt message boxes and runs them. Three local mappers
 * translate the request's answer, button set and icon into Qt's standard buttons and icons.
 * BuildMessageBox assembles a plain-text box from these with a default button. ShowMessage parents
 * that box to the active modal widget or window, runs it modally and maps the clicked button back
 * to an answer. When no Ok, Yes or No button was clicked, it falls back to an answer chosen by the
 * request's button set.
 */
#include "qt_message_box.hpp"

#include <QApplication>
#include <QPushButton>

namespace zirkconf::ui {
namespace {

// Maps an answer to the Qt button that gives it. A value outside the enum, such as a cast integer,
// falls past the switch and gives Ok.
QMessageBox::StandardButton ToStandard(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Ok: return QMessageBox::Ok;
        case MessageAnswer::Cancel: return QMessageBox::Cancel;
        case MessageAnswer::Yes: return QMessageBox::Yes;
        case MessageAnswer::No: return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

// Builds a Qt button flag set from the program's four button sets. A value outside the enum yields
// OK alone.
QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return QMessageBox::Ok;
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// MessageIcon::None maps to NoIcon here, but BuildMessageBox only passes icons through
// EffectiveIcon, which never hands on None.
QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None: return QMessageBox::NoIcon;
        case MessageIcon::Exclamation: return QMessageBox::Warning;
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageIcon EffectiveIcon(const MessageRequest& request) {
    // A request with no icon named shows QMessageBox::Warning, through Exclamation.
    return request.icon == MessageIcon::None ? MessageIcon::Exclamation : request.icon;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageRequest& request, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(IconOf(EffectiveIcon(request)), QString::fromStdString(request.caption),
                                             QString::fromStdString(request.text), ButtonsOf(request.buttons), owner);
    // Plain text keeps characters such as "<" or "&" in a message as they are, instead of letting
    // Qt guess rich text.
    box->setTextFormat(Qt::PlainText);
    const auto defaultButton = ToStandard(request.defaultButton);
    // A default answer whose button is not in the set, such as Cancel on a Yes/No box, finds no
    // button and is ignored. Qt then chooses the default itself.
    if (box->button(defaultButton) != nullptr) box->setDefaultButton(defaultButton);
    return box;
}

MessageAnswer QtMessageBoxService::ShowMessage(const MessageRequest& request) {
    // Prefers an open modal dialog as owner, so the box stacks above it; with neither a modal
    // widget nor an active window the box has no parent.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = QApplication::activeWindow();
    const auto box = BuildMessageBox(request, owner);
    box->exec();
    // A Cancel click and a dismissal that leaves no standard button clicked both fall through to
    // the fallback below.
    switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        default: break;
    }
    // Dismissed: an OK box still answers OK, a Yes/No box No, the others Cancel.
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    // Reached for Yes/No, OK/Cancel and Yes/No/Cancel; only Yes/No answers No, the other two
    // Cancel.
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

}  // namespace zirkconf::ui
