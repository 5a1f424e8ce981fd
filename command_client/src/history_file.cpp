#include "history_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

namespace morvik {

std::string EscapeHistoryLine(std::string_view line) {
    std::string text;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            text += '\\';
            text += static_cast<char>('0' + (byte >> 6));
            text += static_cast<char>('0' + ((byte >> 3) & 7));
            text += static_cast<char>('0' + (byte & 7));
        } else if (c == '\\') {
            text += "\\\\";
        } else {
            text += c;
        }
    }
    return text;
}

namespace {

// True when `text` is UTF-8, as every line that the terminal's editor gives is: each character in its
// shortest form, no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text) {
    constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: below it, a longer form than needed
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                length = 2;
            } else if ((lead & 0xF0) == 0xE0) {
                length = 3;
            } else if ((lead & 0xF8) == 0xF0) {
                length = 4;
            } else {
                return false;
            }
        }
        if (text.size() - i < length) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < LEAST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> UnescapeHistoryLine(std::string_view text) {
    if (text.size() > HISTORY_ESCAPED_MAX) return std::nullopt;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
        if (byte != '\\') {
            line += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            line += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size()) return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = 1; k <= 3; ++k) {
            const char digit = text[i + k];
            if (digit < '0' || digit > '7') return std::nullopt;
            value = value * 8 + static_cast<unsigned>(digit - '0');
        }
        if (value == 0 || value > 0xFF || value == '\n') return std::nullopt;
        line += static_cast<char>(value);
        i += 3;
    }
    if (line.size() > LINE_MAX_CHARACTERS || !IsUtf8(line)) return std::nullopt;
    return line;
}

namespace {

std::atomic<HistoryWrite> historyWrite = &write;

// An open descriptor, closed when it goes.
class File {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// Takes the lock, trying again now and then until `deadline`: flock itself would wait as long as another
// process holds it, which may be for ever.
HistoryAccess Lock(int fd, int kind, Clock::time_point deadline) {
    Clock::duration pause = std::chrono::milliseconds(1);
    for (int attempts = 0; attempts < 100000; ++attempts) {
        if (flock(fd, kind | LOCK_NB) == 0) return HistoryAccess::Ready;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return HistoryAccess::Failed;
        const Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min<Clock::duration>(pause * 2, std::chrono::milliseconds(16));
    }
    return HistoryAccess::Busy;
}

// The most that one read of the file takes.
constexpr std::size_t PIECE = 64 * 1024;

// Reads `count` bytes at `at`; false when they cannot all be read.
bool ReadAt(int fd, char* bytes, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t n = pread(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = historyWrite.load()(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The lines of a file from its last back to its first: the pieces between line feeds, where a line feed at
// the very end ends the last line and begins none. The file is read from its end a piece at a time, only as
// far as the lines asked for reach, and a line longer than any Morvik writes is passed over without being
// held: neither the time nor the memory grows with the file.
class LinesFromTheEnd {
public:
    LinesFromTheEnd(int fd, off_t size) : fd_(fd), end_(size), done_(size == 0) {
        if (done_) return;
        if (!Fill(size)) {
            failed_ = done_ = true;
        } else if (buffer_[static_cast<std::size_t>(size - 1 - bufferStart_)] == '\n') {
            --end_;
        }
    }

    // Moves to the line before (the last one, the first time); false when there is none, or when the file
    // could not be read (Failed).
    bool Next() {
        if (done_) return false;
        text_.clear();
        tooLong_ = false;
        for (off_t at = end_;; at = bufferStart_) {
            if (at <= bufferStart_) {
                if (at == 0) {
                    start_ = 0;
                    done_ = true;
                    return true;
                }
                if (!Fill(at)) {
                    failed_ = done_ = true;
                    return false;
                }
            }
            const char* bytes = buffer_.data();
            const auto count = static_cast<std::size_t>(at - bufferStart_);
            const void* feed = memrchr(bytes, '\n', count);
            const std::size_t from =
                feed == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(feed) - bytes) + 1;
            Prepend(bytes + from, count - from);
            if (feed != nullptr) {
                start_ = bufferStart_ + static_cast<off_t>(from);
                end_ = start_ - 1;
                return true;
            }
        }
    }

    // The line's text; empty when it is longer than HISTORY_ESCAPED_MAX.
    std::string_view Text() const { return text_; }
    bool TooLong() const { return tooLong_; }
    // Where the line begins in the file.
    off_t Start() const { return start_; }
    // The header is the file's very first line, never a later one of the same text.
    bool IsHeader() const { return start_ == 0 && !tooLong_ && text_ == HISTORY_HEADER; }
    bool Failed() const { return failed_; }

private:
    // The piece of the file that ends at `end`.
    bool Fill(off_t end) {
        const std::size_t count = std::min<std::size_t>(PIECE, static_cast<std::size_t>(end));
        if (buffer_.size() < count) buffer_.resize(count);  // a small file, a small buffer
        bufferStart_ = end - static_cast<off_t>(count);
        return ReadAt(fd_, buffer_.data(), count, bufferStart_);
    }

    void Prepend(const char* bytes, std::size_t count) {
        if (tooLong_) return;
        if (text_.size() + count > HISTORY_ESCAPED_MAX) {
            tooLong_ = true;
            text_.clear();
            return;
        }
        text_.insert(0, bytes, count);
    }

    int fd_;
    std::vector<char> buffer_;
    off_t bufferStart_ = 0;  // the buffer holds the file from here to where the line being read ends, at least
    off_t end_;              // where the next line back ends: at its line feed, or at the end of the file
    off_t start_ = 0;
    std::string text_;
    bool tooLong_ = false;
    bool done_;
    bool failed_ = false;
};

// Puts what `fill` writes in the place of the file open as `fd` at `path`: written to a new file beside it,
// which then replaces it, so that until the new file is complete the old one stays whole (a session killed
// meanwhile, or a full disk, loses nothing). The new file gets the old one's permissions; when `path` is a
// symbolic link, the file it leads to is replaced and the link stays.
bool ReplaceFile(int fd, const std::string& path, const std::function<bool(int out)>& fill) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (real == nullptr) return false;
    const std::string target = real.get();
    std::string temporary = target + ".XXXXXX";
    const File out(mkostemp(temporary.data(), O_CLOEXEC));
    if (out.Get() < 0) return false;
    [[maybe_unused]] const int owned = fchown(out.Get(), status.st_uid, status.st_gid);  // allowed or not
    const bool replaced = fchmod(out.Get(), status.st_mode & 07777) == 0 && fill(out.Get()) && fsync(out.Get()) == 0 &&
                          rename(temporary.c_str(), target.c_str()) == 0;
    if (!replaced) unlink(temporary.c_str());
    return replaced;
}

// With the lock held: the file cut to its header and last `keep` lines, when it has more. The lines kept are
// copied as they are, whatever they hold.
bool TrimLocked(int fd, const std::string& path, std::size_t keep) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    LinesFromTheEnd lines(fd, status.st_size);
    off_t cut = status.st_size;  // where the lines kept begin
    std::size_t counted = 0;
    while (lines.Next() && !lines.IsHeader()) {
        if (++counted > keep) break;
        cut = lines.Start();
    }
    if (lines.Failed()) return false;
    if (counted <= keep) return true;
    return ReplaceFile(fd, path, [&](int out) {
        if (!WriteAll(out, HISTORY_HEADER) || !WriteAll(out, "\n")) return false;
        std::vector<char> piece(std::min(PIECE, static_cast<std::size_t>(status.st_size - cut)));
        char last = '\n';
        for (off_t at = cut; at < status.st_size;) {
            const std::size_t count =
                std::min<std::size_t>(piece.size(), static_cast<std::size_t>(status.st_size - at));
            if (!ReadAt(fd, piece.data(), count, at) || !WriteAll(out, std::string_view(piece.data(), count)))
                return false;
            last = piece[count - 1];
            at += static_cast<off_t>(count);
        }
        return last == '\n' || WriteAll(out, "\n");
    });
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file at `path` opened with `flags` and locked (`kind`) into `file`, the lock waited for at most `wait`
// in all; Ready with no descriptor when there is no file (and `flags` make none). A trim replaces the file
// under its lock, so a session that was waiting for the lock may hold that of the file replaced: it opens
// the path again.
HistoryAccess OpenLocked(const std::string& path, int flags, int kind, std::chrono::milliseconds wait, File* file) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (int attempts = 0; attempts < 1000; ++attempts) {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer (or a reader).
        file->Reset(open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        if (file->Get() < 0)
            return errno == ENOENT && (flags & O_CREAT) == 0 ? HistoryAccess::Ready : HistoryAccess::Failed;
        struct stat opened {};
        struct stat now {};
        if (fstat(file->Get(), &opened) != 0) return HistoryAccess::Failed;
        if (!S_ISREG(opened.st_mode)) return HistoryAccess::NotAFile;
        if (const HistoryAccess locked = Lock(file->Get(), kind, deadline); locked != HistoryAccess::Ready)
            return locked;
        if (stat(path.c_str(), &now) == 0 && SameFile(opened, now)) return HistoryAccess::Ready;
    }
    return HistoryAccess::Busy;
}

}  // namespace

HistoryAccess LoadHistory(const std::string& path, std::vector<std::string>* lines, std::size_t most,
                          std::chrono::milliseconds lockWait) {
    File file(-1);
    if (const HistoryAccess opened = OpenLocked(path, O_RDONLY, LOCK_SH, lockWait, &file);
        opened != HistoryAccess::Ready || file.Get() < 0)
        return opened;
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) return HistoryAccess::Failed;
    LinesFromTheEnd kept(file.Get(), status.st_size);
    std::vector<std::string> found;  // newest first
    while (found.size() < most && kept.Next()) {
        if (kept.TooLong() || kept.IsHeader()) continue;
        if (std::optional<std::string> line = UnescapeHistoryLine(kept.Text()); line && !line->empty())
            found.push_back(std::move(*line));
    }
    if (kept.Failed()) return HistoryAccess::Failed;
    lines->insert(lines->end(), std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));
    return HistoryAccess::Ready;
}

HistoryAccess AppendHistory(const std::string& path, std::string_view line, bool trim, std::size_t keep,
                            std::chrono::milliseconds lockWait) {
    File file(-1);
    if (const HistoryAccess opened = OpenLocked(path, O_RDWR | O_APPEND | O_CREAT, LOCK_EX, lockWait, &file);
        opened != HistoryAccess::Ready)
        return opened;
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) return HistoryAccess::Failed;
    std::string text;
    if (status.st_size == 0) {
        text.append(HISTORY_HEADER);
        text += '\n';
    } else {
        // A last line without its line feed (edited by hand, or a write cut short) keeps to itself.
        char last = 0;
        if (pread(file.Get(), &last, 1, status.st_size - 1) != 1) return HistoryAccess::Failed;
        if (last != '\n') text += '\n';
    }
    text += EscapeHistoryLine(line);
    text += '\n';
    if (!WriteAll(file.Get(), text)) {
        // What part of the line did go would read as a line of its own.
        [[maybe_unused]] const int cut = ftruncate(file.Get(), status.st_size);
        return HistoryAccess::Failed;
    }
    return !trim || TrimLocked(file.Get(), path, keep) ? HistoryAccess::Ready : HistoryAccess::Failed;
}

HistoryAccess TrimHistory(const std::string& path, std::size_t keep, std::chrono::milliseconds lockWait) {
    File file(-1);
    if (const HistoryAccess opened = OpenLocked(path, O_RDWR | O_APPEND | O_CREAT, LOCK_EX, lockWait, &file);
        opened != HistoryAccess::Ready)
        return opened;
    return TrimLocked(file.Get(), path, keep) ? HistoryAccess::Ready : HistoryAccess::Failed;
}

HistoryWrite ReplaceHistoryWrite(HistoryWrite write) {
    return historyWrite.exchange(write);
}

}  // namespace morvik
