#include "text_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace zirksim {
namespace {

std::size_t Lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TextOutput::TextOutput(int fd, std::size_t limit) : fd_(fd), limit_(limit) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        way_ = Way::Send;  // MSG_DONTWAIT per call
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        // Non-blocking on a description of its own: the shell and any other process that shares the pipe or
        // the terminal keep their blocking writes.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        own_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own_ >= 0) {
            fd_ = own_;
        } else {
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                restoreFlags_ = flags;
            }
        }
    }
    // A regular file takes every write at once (or fails, on a full disk): written as it is.
}

TextOutput::~TextOutput() {
    if (own_ >= 0) close(own_);
    if (restoreFlags_ >= 0) fcntl(fd_, F_SETFL, restoreFlags_);
}

bool TextOutput::Write(std::string_view message) {
    if (message.empty()) return true;
    if (gone_) return false;
    if (Waiting() && buffer_.size() - offset_ + message.size() > limit_) {
        dropped_ += std::max<std::size_t>(Lines(message), 1);
        return false;
    }
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.append(message);
    Flush();
    return !gone_;
}

void TextOutput::Flush() {
    if (!Waiting()) return;
    if (!WriteNow()) DropWaiting();
    if (!Waiting()) {
        buffer_.clear();
        if (buffer_.capacity() > limit_) std::string().swap(buffer_);
        offset_ = 0;
    } else if (offset_ > buffer_.size() / 2) {
        buffer_.erase(0, offset_);  // at most once per half of the buffer written
        offset_ = 0;
    }
}

bool TextOutput::WriteNow() {
    while (Waiting()) {
        const char* from = buffer_.data() + offset_;
        const std::size_t size = buffer_.size() - offset_;
        const ssize_t n =
            way_ == Way::Send ? send(fd_, from, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd_, from, size);
        if (n > 0) {
            offset_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && (errno == EPIPE || errno == EBADF)) gone_ = true;  // no reader, or no descriptor
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

// The reader is gone or the disk is full: what waits cannot be written, and is counted as dropped.
void TextOutput::DropWaiting() {
    dropped_ += Lines(std::string_view(buffer_).substr(offset_));
    offset_ = buffer_.size();
}

std::size_t TextOutput::TakeDropped() {
    if (Waiting() || gone_) return 0;
    const std::size_t n = dropped_;
    dropped_ = 0;
    return n;
}

void TextOutput::Finish(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    Flush();
    while (Waiting()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLOUT, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return;
        Flush();
    }
}

}  // namespace zirksim
