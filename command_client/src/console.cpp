#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "windows_text.hpp"
#else
#include <unistd.h>
#endif

namespace morvik {
namespace {

long ReadStandardInput(char* bytes, std::size_t size) {
#ifdef _WIN32
    return _read(0, bytes, static_cast<unsigned>(size));
#else
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, bytes, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
#endif
}

}  // namespace

bool LineReader::Fill() {
    if (ended_ || failed_) return false;
    if (beforeRead_) beforeRead_();
    const long n = source_(buffer_, sizeof buffer_);
    if (n <= 0) {
        (n == 0 ? ended_ : failed_) = true;
        return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

bool LineReader::ReadLine(char* line, std::size_t size, std::size_t* lengthOut) {
    if (size == 0) return false;
    std::size_t length = 0;
    while (length + 1 < size) {
        if (begin_ == end_ && !Fill()) {
            // As fgets: the end of input after some characters still delivers them; a failed read delivers nothing.
            if (length == 0 || failed_) return false;
            break;
        }
        const std::size_t room = size - 1 - length;
        const std::size_t available = end_ - begin_ < room ? end_ - begin_ : room;
        const char* start = buffer_ + begin_;
        const void* lineFeed = std::memchr(start, '\n', available);
        const std::size_t take =
            lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) + 1 : available;
        std::memcpy(line + length, start, take);
        length += take;
        begin_ += take;
        if (lineFeed != nullptr) break;
    }
    line[length] = '\0';
    if (lengthOut != nullptr) *lengthOut = length;
    return true;
}

LineResult ReadCommandLine(Console& console, CommandLine& line) {
    // Room for the longest line with CR LF, and one character more to tell that a line is too long.
    char piece[LINE_MAX_CHARACTERS + 4];
    std::size_t length = console.ReadLine(piece, sizeof piece);
    if (length == 0) return LineResult::End;
    const bool lineFeed = piece[length - 1] == '\n';
    if (!lineFeed && length == sizeof piece - 1) {
        // Too long: the rest of it, up to its line feed or the end of input, is read and dropped.
        for (std::size_t n; (n = console.ReadLine(piece, sizeof piece)) > 0;) {
            if (piece[n - 1] == '\n') break;
        }
        return LineResult::TooLong;
    }
    if (lineFeed) {
        --length;
        if (length > 0 && piece[length - 1] == '\r') --length;
    }
    if (length > LINE_MAX_CHARACTERS) return LineResult::TooLong;
    std::memcpy(line, piece, length);
    if (lineFeed) line[length++] = '\n';
    line[length] = '\0';
    return LineResult::Line;
}

StdConsole::StdConsole() : input_(ReadStandardInput, [] { std::fflush(stdout); }) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    outConsole_ = windows::ConsoleOf(stdout);
    errConsole_ = windows::ConsoleOf(stderr);
#endif
}

void StdConsole::Write(std::FILE* stream, [[maybe_unused]] void* console, std::string_view text) {
#ifdef _WIN32
    // A console shows the UTF-8 bytes in its own code page; files and pipes get the bytes.
    if (console != nullptr && windows::WriteToConsole(console, text)) return;
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
}

void StdConsole::Out(std::string_view text) {
    Write(stdout, outConsole_, text);
}

void StdConsole::Err(std::string_view text) {
    std::fflush(stdout);
    Write(stderr, errConsole_, text);
    std::fflush(stderr);
}

std::size_t StdConsole::ReadLine(char* buffer, std::size_t size) {
    std::size_t length = 0;
    return input_.ReadLine(buffer, size, &length) ? length : 0;
}

}  // namespace morvik
