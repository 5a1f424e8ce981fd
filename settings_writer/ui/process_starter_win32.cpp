// The writer started on Windows: program and the tested command line.
#include <QString>

#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "firmware_launcher.hpp"

namespace zirkconf::ui {

bool QtProcessStarter::StartDetached(const WriterCommand& command) {
    // The system is handed the tested command line itself: a start from program and argument list
    // would build a command line of its own and quote only paths with blanks. The program is named
    // on its own, so the system never parses it out of the line nor searches the path for it.
    const std::wstring program = QString::fromStdString(command.program).toStdWString();
    const std::wstring line = QString::fromStdString(command.commandLine).toStdWString();
    std::vector<wchar_t> buffer(line.begin(), line.end());  // the system may write into it
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = static_cast<DWORD>(sizeof(startup));
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // Nothing waits for the writer or watches it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace zirkconf::ui
