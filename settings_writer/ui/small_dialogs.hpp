// The About box (dialog 100) and the status help (dialog 129): no behaviour beyond closing.
#pragma once

#include <QDialog>
#include <QIcon>

#include "dialog_builder.hpp"

namespace zirkconf::ui {

// The application icon (resource 128), 32x32 and 16x16.
QIcon AppIcon();

class AboutBox final : public QDialog {
    Q_OBJECT

public:
    explicit AboutBox(QWidget* parent = nullptr);
    const BuiltDialog& Built() const { return built_; }

private:
    BuiltDialog built_;
};

class StatusHelpDialog final : public QDialog {
    Q_OBJECT

public:
    explicit StatusHelpDialog(QWidget* parent = nullptr);
    const BuiltDialog& Built() const { return built_; }

private:
    BuiltDialog built_;
};

// Dialog window flags: caption with a close box, no minimise or maximise box, no help button.
Qt::WindowFlags DialogFlags();

}  // namespace zirkconf::ui
