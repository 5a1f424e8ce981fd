/*
 * Builds the About box and the status help dialog from their templates, using the shared
 * application icon and window flags. The About box's second line names the unit file.
 * AboutUnitLine picks a prefix by device kind and shows a path inside the home folder from "~".
 * The constructor elides that line in the middle to the label's width and keeps the path without
 * "~" in its tool tip.
 */
#include "small_dialogs.hpp"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "dialog_tables.hpp"

// The icon lives in a static library's resources: they are registered by hand.
static void InitZirkconfResources() {
    // Must run before any ":/zirkconf/..." path is opened, so AppIcon calls it first.
    Q_INIT_RESOURCE(zirkconf);
}

namespace zirkconf::ui {

QIcon AppIcon() {
    InitZirkconfResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/zirkconf/icon-64.png"), QSize(64, 64));  // the About box's 32 points at 192 dpi
    icon.addFile(QStringLiteral(":/zirkconf/icon-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/zirkconf/icon-16.png"), QSize(16, 16));
    return icon;
}

Qt::WindowFlags DialogFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

QString AboutUnitLine(const std::filesystem::path& unitFile, const QString& home, DeviceChoice::Kind kind) {
    // Library and Unusable have their own prefixes; Simulated and any other kind get
    // ABOUT_UNIT_PREFIX.
    const char* prefix = kind == DeviceChoice::Kind::Library    ? ABOUT_LIBRARY_PREFIX
                         : kind == DeviceChoice::Kind::Unusable ? ABOUT_UNUSABLE_LIBRARY_PREFIX
                                                                : ABOUT_UNIT_PREFIX;
    // Only a simulated unit with no file gets the no-image text. An empty library path gives the
    // library prefix followed by nothing.
    if (unitFile.empty() && kind == DeviceChoice::Kind::Simulated) return QString::fromUtf8(ABOUT_UNIT_NO_IMAGE);
    QString path = QDir::toNativeSeparators(QString::fromStdU16String(unitFile.u16string()));
    if (!home.isEmpty()) {
        // cleanPath drops a trailing separator, so "/h/u/" and "/h/u" give the same prefix
        // "/h/u/". The appended separator keeps "/h/uv/f.bin" from matching, while "/h/u/f.bin"
        // becomes "~/f.bin".
        const QString homePrefix = QDir::toNativeSeparators(QDir::cleanPath(home)) + QDir::separator();
        if (path.startsWith(homePrefix)) path = QStringLiteral("~") + QDir::separator() + path.mid(homePrefix.size());
    }
    return QString::fromUtf8(prefix) + path;
}

AboutBox::AboutBox(const std::filesystem::path& unitFile, DeviceChoice::Kind kind, QWidget* parent)
    : QDialog(parent, DialogFlags()) {
    built_ = BuildDialog(*this, ABOUT_BOX_TEMPLATE, AppIcon());
    // The unit line has no id, so it is taken by its index in template order.
    auto* line = qobject_cast<QLabel*>(built_.Widgets().at(ABOUT_UNIT_LINE));
#ifdef _WIN32
    const QString home;  // "~" means nothing to a Windows user
#else
    const QString home = QDir::homePath();
#endif
    const QString text = AboutUnitLine(unitFile, home, kind);
    line->setWordWrap(false);  // a path has no place to break
    // Elided to the width the builder gave the label when the box was constructed.
    line->setText(QFontMetrics(line->font()).elidedText(text, Qt::ElideMiddle, line->width()));
    // An empty home skips the "~" form, so the tool tip holds the whole path.
    line->setToolTip(AboutUnitLine(unitFile, QString(), kind));
    // Assistive tools get the unelided text, which may still use "~".
    line->setAccessibleName(text);
    connect(built_.As<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
}

StatusHelpDialog::StatusHelpDialog(QWidget* parent) : QDialog(parent, DialogFlags()) {
    built_ = BuildDialog(*this, STATUS_HELP_TEMPLATE);
    // The status help's only button carries IDCANCEL, so closing with it leaves the dialog
    // Rejected.
    connect(built_.As<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace zirkconf::ui
