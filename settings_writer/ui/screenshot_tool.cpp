// Shows each window of Zirkconf in turn on the current display and saves what it draws, for the
// pictures in docs/images. Run by screenshots.sh under a virtual X server.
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
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    // A profile and unit of its own: the pictures show the first start.
    QTemporaryDir work;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    QtMessageBoxService messages;
    QSettingsOptionStore options(QStringLiteral("Zirkconf"));
    const auto unit = zirkconf::MakeSimulatedUnit((work.path() + QStringLiteral("/flash.bin")).toStdString());
    QtProcessStarter processes;
    MainSettingsWindow window(
        MainWindowServices{*unit, messages, options, processes, "Zirkconf", "/opt/zirkconf/zirkconf"});

    bool ok = Save(window, out + QStringLiteral("/zirkconf-main.png"));

    AddressDialog address(zirkconf::ConnectionOptions{}, &window);
    ok = Save(address, out + QStringLiteral("/zirkconf-address-auto.png")) && ok;
    address.Built().As<QCheckBox>(IDC_AUTO_ADDRESS)->click();
    ok = Save(address, out + QStringLiteral("/zirkconf-address-fixed.png")) && ok;
    address.hide();

    StatusHelpDialog help(&window);
    ok = Save(help, out + QStringLiteral("/zirkconf-status-help.png")) && ok;
    help.hide();

    // The question before erasing data of another program, with Qt's standard buttons.
    const auto question = BuildMessageBox(
        zirkconf::MessageRequest{std::string(zirkconf::MSG_CONFIRM_ERASE), "Zirkconf", zirkconf::MessageButtons::YesNo,
                                 zirkconf::MessageIcon::Question, zirkconf::MessageAnswer::No},
        &window);
    ok = Save(*question, out + QStringLiteral("/zirkconf-erase-question.png")) && ok;
    question->hide();

    // The image file as a user finds it by default, not the scratch one above.
    AboutBox about((QDir::homePath() + QStringLiteral("/.local/share/zirkconf/unit-flash.bin")).toStdString(), &window);
    ok = Save(about, out + QStringLiteral("/zirkconf-about.png")) && ok;
    return ok ? 0 : 1;
}
