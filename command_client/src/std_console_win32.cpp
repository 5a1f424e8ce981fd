// The standard streams on Windows: input as bytes, as on Linux; a console gets its text in UTF-16.
#include <fcntl.h>
#include <io.h>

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
    // A console shows the UTF-8 bytes in its own code page; files and pipes get the bytes.
    if (console != nullptr && windows::WriteToConsole(console, text)) return true;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace morvik
