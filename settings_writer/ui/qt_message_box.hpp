// Message boxes as QMessageBox, owned by the active window.
#pragma once

#include <QMessageBox>

#include <memory>

#include "zirkconf/message_box.hpp"

namespace zirkconf::ui {

// The icon a box shows: a box that names no icon gets the exclamation mark (every button set of
// the program is one of OK, OK/Cancel, Yes/No, Yes/No/Cancel).
MessageIcon EffectiveIcon(const MessageRequest& request);

// The box for a request, ready to run; separate from showing it so that tests can inspect it.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageRequest& request, QWidget* owner);

class QtMessageBoxService final : public MessageBoxService {
public:
    MessageAnswer ShowMessage(const MessageRequest& request) override;
};

}  // namespace zirkconf::ui
