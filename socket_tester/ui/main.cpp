/*
 * Names the application, sets its icon, then shows the one main window with a real message-box
 * service and runs Qt's event loop until it ends.
 */
#include "frm_main.hpp"
#include "message_service.hpp"
#include "qt_translation.hpp"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelpra"));
    QApplication::setDesktopFileName(QStringLiteral("kelpra"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelpra/kelpra.png")));
    // Done before the window is built, so that its fonts resolve to the installed substitutes.
    kelpra::InstallFontSubstitutions();
    kelpra::InstallQtTranslation(app);
    kelpra::BoxMessageService messages;
    kelpra::frmMain window(messages);
    window.show();
    return app.exec();
}
