// The writer started outside Windows: program and argument list.
#include <QProcess>
#include <QString>
#include <QStringList>

#include "firmware_launcher.hpp"

namespace zirkconf::ui {

bool QtProcessStarter::StartDetached(const WriterCommand& command) {
    QStringList args;
    for (const auto& argument : command.arguments) args << QString::fromStdString(argument);
    // The program is passed on its own, never parsed out of a command line.
    return QProcess::startDetached(QString::fromStdString(command.program), args);
}

}  // namespace zirkconf::ui
