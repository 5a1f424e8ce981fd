#include "frm_main.h"
#include "message_service.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelpra"));
    QApplication::setDesktopFileName(QStringLiteral("kelpra"));
    kelpra::InstallFontSubstitutions();
    kelpra::BoxMessageService messages;
    kelpra::frmMain window(messages);
    window.show();
    return app.exec();
}
