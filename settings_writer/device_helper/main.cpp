// Zirkconf's device helper: loads the device library named by its one argument and makes the library's calls
// for Zirkconf, which talks to it over standard input and output (helper_protocol.hpp). It is there for a
// library of the other bitness, which Zirkconf's own process cannot load. It ends when its input ends.
#include <cstdio>
#include <filesystem>
#include <span>

#include "zirkconf/device_library.hpp"
#include "zirkconf/helper_server.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The replies' own descriptor. Standard output itself then goes to standard error, so that a library that
// prints cannot mix its text into the replies.
int TakeOutput() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    const int replies = _dup(_fileno(stdout));
    _setmode(replies, _O_BINARY);
    // A program started without a console may have no standard error: then the library's text is dropped.
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        const int none = _open("NUL", _O_WRONLY | _O_BINARY);
        if (none >= 0) _dup2(none, _fileno(stdout));
    }
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    return replies;
#else
    const int replies = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return replies;
#endif
}

std::size_t ReadInput(std::span<std::uint8_t> into) {
#if defined(_WIN32)
    const int got = _read(0, into.data(), static_cast<unsigned>(into.size()));
#else
    ssize_t got = -1;
    for (int attempt = 0; attempt < 100 && got < 0; ++attempt) {  // a signal may interrupt the wait
        got = read(STDIN_FILENO, into.data(), into.size());
    }
#endif
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool WriteAll(int output, std::span<const std::uint8_t> bytes) {
    // Each round writes at least one byte or gives up.
    while (!bytes.empty()) {
#if defined(_WIN32)
        const int wrote = _write(output, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
        const ssize_t wrote = write(output, bytes.data(), bytes.size());
#endif
        if (wrote <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return true;
}

int Run(const std::filesystem::path& library) {
    const int replies = TakeOutput();
    if (replies < 0) return 1;
    zirkconf::HelperServer server(zirkconf::LoadDeviceLibrary(library));
    return zirkconf::ServeHelper(server, ReadInput,
                                 [replies](std::span<const std::uint8_t> bytes) { return WriteAll(replies, bytes); });
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    if (argc != 2) {
        std::fputs("usage: zirkconf-device-helper LIBRARY (started by Zirkconf)\n", stderr);
        return 1;
    }
    return Run(argv[1]);
}
