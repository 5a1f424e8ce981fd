#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace morvik {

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

void StdConsole::Out(std::string_view text) {
    if (!outLost_ && !Write(stdout, outConsole_, text)) LoseOut(errno);
}

void StdConsole::Err(std::string_view text) {
    FlushOut();
    Write(stderr, errConsole_, text);
    std::fflush(stderr);
}

bool StdConsole::FinishOutput() {
    FlushOut();
    return !outLost_;
}

void StdConsole::FlushOut() {
    if (!outLost_ && std::fflush(stdout) != 0) LoseOut(errno);
}

void StdConsole::LoseOut(int error) {
    outLost_ = true;
    Write(stderr, errConsole_, std::string("morvik: standard output: ") + std::strerror(error) + "\n");
    std::fflush(stderr);
}

std::size_t StdConsole::ReadLine(char* buffer, std::size_t size) {
    std::size_t length = 0;
    return input_.ReadLine(buffer, size, &length) ? length : 0;
}

}  // namespace morvik
