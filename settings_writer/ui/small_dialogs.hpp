// The About box (dialog 100) and the status help (dialog 129): no behaviour beyond closing.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <filesystem>

#include "dialog_builder.hpp"
#include "zirkconf/device_library.hpp"

namespace zirkconf::ui {

// The application icon (resource 128), 32x32 and 16x16.
QIcon AppIcon();

// The About box's second line: the unit Zirkconf writes into, by its file: the simulated unit's image, or the
// maker's library (usable or not). A path inside `home` (when not empty) is shown from "~".
QString AboutUnitLine(const std::filesystem::path& unitFile, const QString& home,
                      DeviceChoice::Kind kind = DeviceChoice::Kind::Simulated);

class AboutBox final : public QDialog {
    Q_OBJECT

public:
    // `unitFile`: the simulated unit's image file (empty when none could be found), or the library. A line too
    // long for the box is shortened in the middle; its tool tip holds the whole path.
    explicit AboutBox(const std::filesystem::path& unitFile, QWidget* parent = nullptr)
        : AboutBox(unitFile, DeviceChoice::Kind::Simulated, parent) {}
    AboutBox(const std::filesystem::path& unitFile, DeviceChoice::Kind kind, QWidget* parent = nullptr);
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
