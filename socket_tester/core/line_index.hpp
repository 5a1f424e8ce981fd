// Where each line of the receive box starts, as byte offsets into its text. It only grows (or
// drops what was just added), in blocks that never move; a block keeps 32-bit distances from its
// first entry, so a line costs four bytes of index.
#pragma once

#include <QtGlobal>

#include <vector>

namespace kelpra {

class LineIndex {
public:
    LineIndex();  // one line, starting at 0
    ~LineIndex();
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    qsizetype size() const { return size_; }
    qsizetype back() const { return back_; }
    qsizetype operator[](qsizetype i) const;
    // start is above back().
    void push_back(qsizetype start);
    // Keeps the first count entries (at least one).
    void truncate(qsizetype count);
    // The last entry that is not above offset.
    qsizetype LastAtOrBefore(qsizetype offset) const;
    // Back to one line at 0, with the memory given back.
    void reset();
    qsizetype HeldBytes() const;

private:
    struct Block {
        quint32* data;
        qsizetype capacity;
        qsizetype first;  // index of data[0]
        qsizetype base;   // the offset that data[0] counts from
        qsizetype count;
    };

    const Block& BlockOf(qsizetype i) const;
    void FreeBlocks();

    std::vector<Block> blocks_;
    qsizetype size_ = 0;
    qsizetype back_ = 0;
};

}  // namespace kelpra
