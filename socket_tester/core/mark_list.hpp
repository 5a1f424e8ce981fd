// A list that only grows, in fixed blocks that never move: the receive box's indexes keep a few
// entries per kilobyte of text, so no copy of them is ever made while data floods in.
#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

namespace kelpra {

template <typename T>
class MarkList {
public:
    static constexpr qsizetype BLOCK = 1024;  // entries

    qsizetype size() const { return size_; }
    const T& operator[](qsizetype i) const { return blocks_[std::size_t(i / BLOCK)][i % BLOCK]; }
    const T& back() const { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
        if (size_ % BLOCK == 0) blocks_.push_back(std::make_unique<T[]>(BLOCK));
        blocks_.back()[size_ % BLOCK] = value;
        ++size_;
    }
    void clear() {
        std::vector<std::unique_ptr<T[]>>().swap(blocks_);
        size_ = 0;
    }
    // The last entry that is not after the key, for entries in ascending order; after(entry)
    // tells whether an entry lies beyond the key. -1 when all do.
    template <typename After>
    qsizetype LastNotAfter(After after) const {
        qsizetype low = 0, high = size_;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (after((*this)[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        return low - 1;
    }
    qsizetype HeldBytes() const {
        return qsizetype(blocks_.size()) * BLOCK * qsizetype(sizeof(T)) +
               qsizetype(blocks_.capacity() * sizeof(std::unique_ptr<T[]>));
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    qsizetype size_ = 0;
};

}  // namespace kelpra
