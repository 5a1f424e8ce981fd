// Text for a reader that may stop reading (standard error piped into a pager, standard output into a script
// that went away): written without blocking, through a bounded buffer. A message that does not fit is dropped
// whole and counted, so that the event loop never waits for the reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zirksim {

class TextOutput {
public:
    // Writes to `fd` (not owned), keeping at most `limit` bytes waiting; a message is taken whole when nothing
    // waits, however long it is.
    TextOutput(int fd, std::size_t limit);
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    // Queues `message` and writes what the reader takes now. False when it was dropped, or the reader is gone.
    bool Write(std::string_view message);
    // Writes what the reader takes now.
    void Flush();
    bool Waiting() const { return offset_ < buffer_.size(); }
    // The descriptor to poll for POLLOUT while something waits.
    int Fd() const { return fd_; }
    // The messages dropped since the last call, once nothing waits any more (the reader caught up); 0 before.
    std::size_t TakeDropped();
    // At the end: writes what waits, waiting for the reader at most `bound`.
    void Finish(std::chrono::milliseconds bound);

private:
    enum class Way { Write, Send };
    bool WriteNow();  // false on a failure other than a full reader
    void DropWaiting();

    int fd_ = -1;
    int own_ = -1;           // a description of its own, opened non-blocking, when the descriptor is a pipe or terminal
    int restoreFlags_ = -1;  // the flags to put back, when O_NONBLOCK had to be set on the descriptor itself
    Way way_ = Way::Write;
    std::size_t limit_;
    std::string buffer_;
    std::size_t offset_ = 0;  // written so far
    std::size_t dropped_ = 0;
    bool gone_ = false;  // the reader closed its end, or the descriptor is closed: nothing more is tried or told
};

}  // namespace zirksim
