// The standard streams on Windows: input as bytes, as on Linux; a console gets its text in UTF-16, a file or a
// pipe in the ANSI code page, as Windows' own tools (type, findstr, more) read it.
#include <fcntl.h>
#include <io.h>

#include "code_page.hpp"
#include "console.hpp"
#include "windows_text.hpp"

namespace morvik {
namespace {

long ReadStandardInput(char* bytes, std::size_t size) {
    return _read(0, bytes, static_cast<unsigned>(size));
}

}  // namespace

StdConsole::StdConsole() : input_(ReadStandardInput, [this] { FlushOut(); }) {
    _setmode(_fileno(stdin), _O_BINARY);
    outConsole_ = windows::ConsoleOf(stdout);
    errConsole_ = windows::ConsoleOf(stderr);
}

bool StdConsole::Write(std::FILE* stream, void* console, std::string_view text) {
    // A console would show the bytes in its own code page, whatever chcp set; UTF-16 shows right in any.
    if (console != nullptr && windows::WriteToConsole(console, text)) return true;
    const std::string bytes = FromUtf8(text, SystemCodePage());
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace morvik
