// The answers waiting for one client, in the pieces they were made in. A send takes bytes from the front at an
// offset, so that a partial send moves nothing, and each piece is freed as soon as it is sent.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace zirksim {

class OutputQueue {
public:
    // Small answers share a piece, so that a thousand frames are not a thousand allocations.
    static constexpr std::size_t JOIN_BELOW = 16384;

    void Append(std::string bytes);
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // The first waiting bytes, as up to `count` pieces of at most `limit` bytes in all; gives the number of
    // pieces filled.
    std::size_t Front(std::string_view* pieces, std::size_t count, std::size_t limit) const;
    // `n` bytes from the front were sent.
    void Consume(std::size_t n);

private:
    std::deque<std::string> pieces_;
    std::size_t offset_ = 0;  // into the first piece
    std::size_t size_ = 0;
};

}  // namespace zirksim
