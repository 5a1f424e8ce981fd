#include "line_index.hpp"

#include "chunk_memory.hpp"

#include <algorithm>
#include <limits>

namespace kelpra {

namespace {
constexpr qsizetype FIRST_BLOCK = 1024;                                  // entries
constexpr qsizetype MAX_BLOCK = HUGE_PAGE / qsizetype(sizeof(quint32));  // one huge page
}  // namespace

LineIndex::LineIndex() {
    push_back(0);
}

LineIndex::~LineIndex() {
    FreeBlocks();
}

void LineIndex::FreeBlocks() {
    for (const Block& block : blocks_)
        FreeChunk(reinterpret_cast<char*>(block.data), block.capacity * qsizetype(sizeof(quint32)));
    std::vector<Block>().swap(blocks_);
}

void LineIndex::push_back(qsizetype start) {
    if (blocks_.empty() || blocks_.back().count == blocks_.back().capacity ||
        quint64(start - blocks_.back().base) > std::numeric_limits<quint32>::max()) {
        const qsizetype capacity = blocks_.empty() ? FIRST_BLOCK : std::min(2 * blocks_.back().capacity, MAX_BLOCK);
        char* memory = AllocateChunk(capacity * qsizetype(sizeof(quint32)));
        blocks_.push_back({reinterpret_cast<quint32*>(memory), capacity, size_, start, 0});
    }
    Block& block = blocks_.back();
    block.data[block.count++] = quint32(start - block.base);
    ++size_;
    back_ = start;
}

const LineIndex::Block& LineIndex::BlockOf(qsizetype i) const {
    if (i >= blocks_.back().first) return blocks_.back();
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                        [](qsizetype index, const Block& b) { return index < b.first; });
    return *(after - 1);
}

qsizetype LineIndex::operator[](qsizetype i) const {
    const Block& block = BlockOf(i);
    return block.base + qsizetype(block.data[i - block.first]);
}

void LineIndex::truncate(qsizetype count) {
    count = std::max<qsizetype>(count, 1);
    while (blocks_.back().first >= count) {
        const Block& block = blocks_.back();
        FreeChunk(reinterpret_cast<char*>(block.data), block.capacity * qsizetype(sizeof(quint32)));
        blocks_.pop_back();
    }
    if (count < size_) {
        blocks_.back().count = count - blocks_.back().first;
        size_ = count;
        back_ = (*this)[count - 1];
    }
}

qsizetype LineIndex::LastAtOrBefore(qsizetype offset) const {
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                                        [](qsizetype o, const Block& b) { return o < b.base; });
    if (after == blocks_.begin()) return 0;
    const Block& block = *(after - 1);
    const quint64 distance = quint64(offset - block.base);
    if (distance > std::numeric_limits<quint32>::max()) return block.first + block.count - 1;
    const quint32* found = std::upper_bound(block.data, block.data + block.count, quint32(distance));
    return block.first + (found - block.data) - 1;
}

void LineIndex::reset() {
    FreeBlocks();
    size_ = 0;
    back_ = 0;
    push_back(0);
}

qsizetype LineIndex::HeldBytes() const {
    qsizetype held = 0;
    for (const Block& block : blocks_) held += block.capacity * qsizetype(sizeof(quint32));
    return held;
}

}  // namespace kelpra
