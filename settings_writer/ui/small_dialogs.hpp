// The About box (dialog 100) and the status help (dialog 129): no behaviour beyond closing.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <filesystem>

#include "dialog_builder.hpp"

namespace zirkconf::ui {

// The application icon (resource 128), 32x32 and 16x16.
QIcon AppIcon();

// The About box's second line: Zirkconf writes into a simulated unit, and this names its image file. A path
// inside `home` (when not empty) is shown from "~".
QString AboutUnitLine(const std::filesystem::path& flashImage, const QString& home);

class AboutBox final : public QDialog {
    Q_OBJECT

public:
    // `flashImage`: the simulated unit's image file, empty when none could be found. A line too long for the
    // box is shortened in the middle; its tool tip holds the whole path.
    explicit AboutBox(const std::filesystem::path& flashImage, QWidget* parent = nullptr);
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
