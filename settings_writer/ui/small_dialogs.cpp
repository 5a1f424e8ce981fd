#include "small_dialogs.hpp"

#include <QPushButton>

#include "dialog_tables.hpp"

// The icon lives in a static library's resources: they are registered by hand.
static void InitZirkconfResources() {
    Q_INIT_RESOURCE(zirkconf);
}

namespace zirkconf::ui {

QIcon AppIcon() {
    InitZirkconfResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/zirkconf/icon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/zirkconf/icon-16.png"), QSize(16, 16));
    return icon;
}

Qt::WindowFlags DialogFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent, DialogFlags()) {
    built_ = BuildDialog(*this, ABOUT_BOX_TEMPLATE, AppIcon());
    connect(built_.As<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
}

StatusHelpDialog::StatusHelpDialog(QWidget* parent) : QDialog(parent, DialogFlags()) {
    built_ = BuildDialog(*this, STATUS_HELP_TEMPLATE);
    connect(built_.As<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace zirkconf::ui
