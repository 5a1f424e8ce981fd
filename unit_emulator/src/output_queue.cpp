/*
 * Keeps one client's unsent answers as a queue of byte pieces with a running total in size_.
 * Append adds at the back, Front lends views into the front pieces without copying, and Consume
 * drops what a send took. The views from Front stay valid only until the next Append or Consume,
 * because appending to the last piece may move its bytes.
 */
#include "output_queue.hpp"

#include <algorithm>
#include <utility>

namespace zirksim {

void OutputQueue::Append(std::string bytes) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    // Joining happens only while the result stays within JOIN_BELOW: a 16000-byte last piece takes
    // 384 more bytes, but with 385 the new bytes start a piece of their own.
    if (!pieces_.empty() && pieces_.back().size() + bytes.size() <= JOIN_BELOW) {
        pieces_.back() += bytes;
    } else {
        pieces_.push_back(std::move(bytes));
    }
}

std::size_t OutputQueue::Front(std::string_view* pieces, std::size_t count, std::size_t limit) const {
    std::size_t filled = 0;
    std::size_t offset = offset_;
    for (auto it = pieces_.begin(); it != pieces_.end() && filled < count && limit > 0; ++it) {
        // Only the first piece starts at offset_; the others start at 0, and limit caps the total
        // across all views.
        const std::size_t take = std::min(it->size() - offset, limit);
        pieces[filled++] = std::string_view(*it).substr(offset, take);
        limit -= take;
        offset = 0;
    }
    return filled;
}

void OutputQueue::Consume(std::size_t n) {
    // Consuming more than is waiting is clamped, so the loop below never pops from an empty deque.
    n = std::min(n, size_);
    size_ -= n;
    while (n > 0) {
        const std::size_t left = pieces_.front().size() - offset_;
        if (n < left) {
            offset_ += n;
            return;
        }
        n -= left;
        pieces_.pop_front();
        offset_ = 0;
    }
}

}  // namespace zirksim
