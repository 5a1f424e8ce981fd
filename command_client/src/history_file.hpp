// The file that keeps the lines typed at a terminal across sessions. Sessions that run side by side share it:
// each accepted line is appended under a lock, and the file is cut back to its last lines under the same
// lock, so that no session's lines are lost and they stay in the order they were accepted. A cut writes the
// lines kept to a new file that then replaces the old one: until it does, the old file is whole. The file is
// read by this code, never by the line editor's own loader, and lines that Morvik could not have written are
// skipped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"

namespace morvik {

// The file's first line.
inline constexpr std::string_view HISTORY_HEADER = "_HiStOrY_V2_";
// A kept line is at most LINE_MAX_CHARACTERS bytes, each written as at most 4 characters.
inline constexpr std::size_t HISTORY_ESCAPED_MAX = LINE_MAX_CHARACTERS * 4;

// A line as kept in the file: blanks, tabs, control characters and DEL as \ooo (octal), a backslash as \\,
// every other byte as it is.
std::string EscapeHistoryLine(std::string_view line);
// The line that `text` keeps; none when Morvik could not have written it (too long, a raw blank or control
// character, a backslash that begins no escape, an escape that gives a zero byte or a line feed, a line that
// is not UTF-8).
std::optional<std::string> UnescapeHistoryLine(std::string_view text);

// How long the file's lock is waited for, at most, when another process holds it.
inline constexpr std::chrono::milliseconds HISTORY_LOCK_WAIT{2000};

enum class HistoryAccess {
    Ready,     // done (for reading, also when there is no file: it is made with the first line)
    NotAFile,  // a folder, a FIFO, a device: never opened for reading or writing
    Busy,      // another process held the file's lock all through the wait
    Failed,    // could not be read or written
};

// Reads the last `most` lines kept, oldest first, into `lines`: the file is read from its end, only as far as
// they reach. Never waits longer than `lockWait`: a FIFO is recognised before it is read.
HistoryAccess LoadHistory(const std::string& path, std::vector<std::string>* lines, std::size_t most,
                          std::chrono::milliseconds lockWait = HISTORY_LOCK_WAIT);

// Appends one line under the file's lock (making the file with its header when there is none); with `trim`,
// then cuts the file to its last `keep` lines under the same lock.
HistoryAccess AppendHistory(const std::string& path, std::string_view line, bool trim, std::size_t keep,
                            std::chrono::milliseconds lockWait = HISTORY_LOCK_WAIT);

// Cuts the file to its last `keep` lines, under its lock.
HistoryAccess TrimHistory(const std::string& path, std::size_t keep,
                          std::chrono::milliseconds lockWait = HISTORY_LOCK_WAIT);

// How the file is written to: write(2), unless a test has put a double in its place (a full disk, say).
using HistoryWrite = ssize_t (*)(int fd, const void* bytes, std::size_t count);
// Puts `write` in the place of the one used so far, and gives that one back.
HistoryWrite ReplaceHistoryWrite(HistoryWrite write);

}  // namespace morvik
