/*
 * Builds the flash writer's command from the directory of the running executable and starts it
 * through a ProcessStarter. On Posix, a directory listing supplies the writer's actual spelling
 * before the start. A failed start only shows a message box.
 */
#include "firmware_launcher.hpp"

#include <QDir>
#include <QString>
#include <QStringList>

namespace zirkconf::ui {
namespace {

// A backslash is a separator only in Windows style; in a Posix path it is part of a file name.
bool IsSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace

// The directory is everything up to and including the last separator. For example,
// "C:\Tools\z.exe" gives "C:\Tools\", with the program "C:\Tools\" + writerName and the image
// "C:\Tools\Zirknet.s".
WriterCommand BuildWriterCommand(std::string_view executablePath, PathStyle style, std::string_view writerName) {
    std::size_t end = executablePath.size();
    while (end > 0 && !IsSeparator(executablePath[end - 1], style)) --end;
    std::string directory(executablePath.substr(0, end));
    // A bare drive such as "C:Zirkconf.exe" names the drive's current directory.
    if (directory.empty() && style == PathStyle::Windows && executablePath.size() >= 2 && executablePath[1] == ':') {
        directory = std::string(executablePath.substr(0, 2));
    }
    // A bare file name means the current folder; a bare "TAVOFW.EXE" would be looked up on the search path
    // and could start any program of that name.
    if (directory.empty()) directory = style == PathStyle::Windows ? ".\\" : "./";
    WriterCommand command;
    command.directory = directory;
    command.program = directory + std::string(writerName);
    const std::string image = directory + IMAGE_FILE_NAME;
    command.arguments = {WRITER_OPTION, image};
    command.commandLine = Quoted(command.program) + " " + WRITER_OPTION + " " + Quoted(image);
    return command;
}

// The exact spelling is searched in a first pass, so it wins even when a case variant comes
// earlier in the listing.
std::string FindCaseInsensitive(const std::vector<std::string>& listing, std::string_view wanted) {
    for (const auto& name : listing) {
        if (name == wanted) return name;
    }
    for (const auto& name : listing) {
        if (EqualsIgnoringAsciiCase(name, wanted)) return name;
    }
    return {};
}

std::vector<std::string> QtProcessStarter::ListDirectory(const std::string& directory) {
    std::vector<std::string> names;
    const QDir dir(directory.empty() ? QStringLiteral(".") : QString::fromStdString(directory));
    // Hidden and system files count too, and sorting by name fixes the listing order that
    // FindCaseInsensitive falls back to.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const auto& entry : entries) names.push_back(entry.toStdString());
    return names;
}

void LaunchFirmwareWriter(std::string_view executablePath, PathStyle style, ProcessStarter& starter,
                          MessageBoxService& messages, const std::string& applicationName) {
    WriterCommand command = BuildWriterCommand(executablePath, style);
    if (style == PathStyle::Posix) {
        const std::string found = FindCaseInsensitive(starter.ListDirectory(command.directory), WRITER_FILE_NAME);
        // Rebuilds with the spelling found, so the program names the real file. With no match the
        // default name stays, and a failed start is reported to the user.
        if (!found.empty()) command = BuildWriterCommand(executablePath, style, found);
    }
    if (!starter.StartDetached(command)) {
        messages.ShowMessage(MessageRequest{WRITER_START_FAILED, applicationName, MessageButtons::Ok, MessageIcon::None,
                                            MessageAnswer::Ok});
    }
}

}  // namespace zirkconf::ui
