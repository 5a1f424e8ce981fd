// Starting the maker's flash writer TAVOFW.EXE with the telnet firmware image Zirknet.s, both
// expected beside Zirkconf's own executable. The writer runs on its own; nothing waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zirkconf/message_box.hpp"

namespace zirkconf::ui {

inline constexpr const char* WRITER_FILE_NAME = "TAVOFW.EXE";
inline constexpr const char* WRITER_OPTION = "-UFIRMONLY";
inline constexpr const char* IMAGE_FILE_NAME = "Zirknet.s";
inline constexpr const char* WRITER_START_FAILED = "「TAVOMOD Flash Writer」が起動できませんでした。";

enum class PathStyle {
    Windows,  // "\" and "/" separate, drive letters
    Posix,    // "/" separates
};

#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::Posix;
#endif

struct WriterCommand {
    std::string directory;               // the executable's directory with its trailing separator, case kept
    std::string program;                 // directory + TAVOFW.EXE
    std::vector<std::string> arguments;  // -UFIRMONLY, image path
    // The Windows command line, handed to the process start as it is: both paths quoted, so blanks
    // in the directory cannot make the system start another program.
    std::string commandLine;
};

// From the full path (UTF-8) of the running executable, whatever it is called. writerName is the
// writer's file name as found in the directory.
WriterCommand BuildWriterCommand(std::string_view executablePath, PathStyle style,
                                 std::string_view writerName = WRITER_FILE_NAME);

// The name under which the writer is present in a directory listing: TAVOFW.EXE itself when
// present, else the first name (in listing order) equal to it but for ASCII case. Empty when none.
std::string FindCaseInsensitive(const std::vector<std::string>& listing, std::string_view wanted);

// How processes are started and directories listed. Paths are UTF-8.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    virtual std::vector<std::string> ListDirectory(const std::string& directory) = 0;
    // Starts the writer detached; false when it could not start. On Windows the system gets the
    // program and the command line; elsewhere the program and the argument list.
    virtual bool StartDetached(const WriterCommand& command) = 0;
};

class QtProcessStarter final : public ProcessStarter {
public:
    std::vector<std::string> ListDirectory(const std::string& directory) override;
    bool StartDetached(const WriterCommand& command) override;
};

// The button "ファームウェアダウンロード": start the writer, or tell the user that it could not start.
// On case-sensitive file systems the writer's name is looked up case-insensitively.
void LaunchFirmwareWriter(std::string_view executablePath, PathStyle style, ProcessStarter& starter,
                          MessageBoxService& messages, const std::string& applicationName);

}  // namespace zirkconf::ui
