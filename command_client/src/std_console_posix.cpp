// The standard streams on POSIX systems: bytes in, bytes out.
#include <unistd.h>

#include <cerrno>

#include "console.hpp"

namespace morvik {
namespace {

long ReadStandardInput(char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, bytes, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

}  // namespace

StdConsole::StdConsole() : input_(ReadStandardInput, [this] { FlushOut(); }) {}

bool StdConsole::Write(std::FILE* stream, void*, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace morvik
