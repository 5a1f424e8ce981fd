// Zirkconf: writes the telnet settings of a ZIRK-Q7 unit into its flash and reads them back.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <memory>

#include "device_start.hpp"
#include "dialog_tables.hpp"
#include "fonts.hpp"
#include "library_helper.hpp"
#include "main_settings_window.hpp"
#include "qt_message_box.hpp"
#include "qt_translation.hpp"
#include "socket_library.hpp"
#include "zirkconf/device_library.hpp"
#include "zirkconf/simulated_unit.hpp"

int main(int argc, char* argv[]) {
    using namespace zirkconf::ui;
    QApplication app(argc, argv);                                     // the command line is not used
    QGuiApplication::setDesktopFileName(QStringLiteral("zirkconf"));  // ties the window to its desktop entry
    InstallFontSubstitutions();
    InstallQtTranslation(app);

    // Paths and the application name travel as UTF-8, like every text shown in a message box.
    const std::string executablePath =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toUtf8().toStdString();
    // A copy of the program, or a link to it, under another name is another application with options of
    // its own. The writer is still looked for beside the executable itself.
    const std::string invokedAs = QCoreApplication::arguments().value(0).toUtf8().toStdString();
    const std::string applicationName = InvokedApplicationName(invokedAs, executablePath, NATIVE_PATH_STYLE);
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANISATION));
    QCoreApplication::setApplicationName(QString::fromStdString(applicationName));

    QtMessageBoxService messages;
    const SocketLibrary sockets;  // ends after the window and the unit
    if (!sockets.Started()) {
        messages.ShowMessage(zirkconf::MessageRequest{SOCKET_STARTUP_FAILED, applicationName,
                                                      zirkconf::MessageButtons::Ok, zirkconf::MessageIcon::None,
                                                      zirkconf::MessageAnswer::Ok});
        return 0;
    }

    QSettingsOptionStore options(QString::fromStdString(applicationName));
    // The maker's library when one is named or found, else the simulated unit; the helper outlives the unit.
    const std::filesystem::path programFolder(QCoreApplication::applicationDirPath().toStdU16String());
    const std::unique_ptr<zirkconf::LibraryHelper> helper = MakeLibraryHelper(programFolder);
    const zirkconf::DeviceChoice unit =
        zirkconf::ChooseDevice(StartDeviceSearch(zirkconf::DefaultUnitFlashPath(), helper.get()));
    TellUnusableDevice(unit, messages, applicationName);  // then the window runs, and every transfer fails
    QtProcessStarter processes;
    MainSettingsWindow window(MainWindowServices{*unit.device, messages, options, processes, applicationName,
                                                 executablePath, NATIVE_PATH_STYLE, unit.path, unit.kind});
    window.exec();
    return 0;
}
