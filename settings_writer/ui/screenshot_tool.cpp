// Shows each window of Zirkconf in turn on the current display and saves what it draws (the client area,
// without the window manager's frame), for the pictures in docs/images:
//   zirkconf_screenshots [output dir] [name prefix] [name suffix]
// e.g. "windows-" and "-192dpi" give windows-zirkconf-main-192dpi.png. Run by screenshots.sh under a virtual
// X server, natively or under wine.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

#include "address_dialog.hpp"
#include "dialog_tables.hpp"
#include "fonts.hpp"
#include "main_settings_window.hpp"
#include "qt_message_box.hpp"
#include "qt_translation.hpp"
#include "small_dialogs.hpp"
#include "zirkconf/simulated_unit.hpp"
#include "zirkconf/transfer.hpp"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& widget, const QString& path) {
    widget.show();
    widget.raise();
    Settle(400);
    const bool ok = widget.grab().save(path);
    std::printf("%s%s\n", qPrintable(path), ok ? "" : " (failed)");
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace zirkconf::ui;
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    InstallQtTranslation(app);
    const QStringList arguments = QCoreApplication::arguments();
    const QString out = arguments.value(1, QStringLiteral("."));
    const QString prefix = arguments.value(2);
    const QString suffix = arguments.value(3);
    QDir().mkpath(out);
    const auto path = [&](const char* name) {
        return out + QLatin1Char('/') + prefix + QString::fromLatin1(name) + suffix + QStringLiteral(".png");
    };

    // A profile and unit of its own: the pictures show the first start.
    QTemporaryDir work;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    QtMessageBoxService messages;
    QSettingsOptionStore options(QStringLiteral("Zirkconf"));
    const auto unit = zirkconf::MakeSimulatedUnit((work.path() + QStringLiteral("/flash.bin")).toStdString());
    QtProcessStarter processes;
    MainSettingsWindow window(
        MainWindowServices{*unit, messages, options, processes, "Zirkconf", "/opt/zirkconf/zirkconf"});

    bool ok = Save(window, path("zirkconf-main"));

    AddressDialog address(zirkconf::ConnectionOptions{}, &window);
    ok = Save(address, path("zirkconf-address-auto")) && ok;
    address.Built().As<QCheckBox>(IDC_AUTO_ADDRESS)->click();
    ok = Save(address, path("zirkconf-address-fixed")) && ok;
    address.hide();

    StatusHelpDialog help(&window);
    ok = Save(help, path("zirkconf-status-help")) && ok;
    help.hide();

    // The question before erasing data of another program, with Qt's standard buttons.
    const auto question = BuildMessageBox(
        zirkconf::MessageRequest{std::string(zirkconf::MSG_CONFIRM_ERASE), "Zirkconf", zirkconf::MessageButtons::YesNo,
                                 zirkconf::MessageIcon::Question, zirkconf::MessageAnswer::No},
        &window);
    ok = Save(*question, path("zirkconf-erase-question")) && ok;
    question->hide();

    // The image file as a user finds it by default, not the scratch one above.
#ifdef _WIN32
    AboutBox about(zirkconf::DefaultUnitFlashPath(), &window);
#else
    AboutBox about((QDir::homePath() + QStringLiteral("/.local/share/zirkconf/unit-flash.bin")).toStdString(), &window);
#endif
    ok = Save(about, path("zirkconf-about")) && ok;
    return ok ? 0 : 1;
}
