#include "line_index.h"

#include "chunk_memory.h"

#include <algorithm>
#include <limits>

namespace kelpra {

namespace {
constexpr qsizetype kFirstBlock = 1024;                      // entries
constexpr qsizetype kMaxBlock = kHugePage / qsizetype(sizeof(quint32)); // one huge page
} // namespace

LineIndex::LineIndex()
{
    push_back(0);
}

LineIndex::~LineIndex()
{
    FreeBlocks();
}

void LineIndex::FreeBlocks()
{
    for (const Block &block : m_blocks)
        FreeChunk(reinterpret_cast<char *>(block.data), block.capacity * qsizetype(sizeof(quint32)));
    std::vector<Block>().swap(m_blocks);
}

void LineIndex::push_back(qsizetype start)
{
    if (m_blocks.empty() || m_blocks.back().count == m_blocks.back().capacity
        || quint64(start - m_blocks.back().base) > std::numeric_limits<quint32>::max()) {
        const qsizetype capacity = m_blocks.empty() ? kFirstBlock : std::min(2 * m_blocks.back().capacity, kMaxBlock);
        char *memory = AllocateChunk(capacity * qsizetype(sizeof(quint32)));
        m_blocks.push_back({reinterpret_cast<quint32 *>(memory), capacity, m_size, start, 0});
    }
    Block &block = m_blocks.back();
    block.data[block.count++] = quint32(start - block.base);
    ++m_size;
    m_back = start;
}

const LineIndex::Block &LineIndex::BlockOf(qsizetype i) const
{
    if (i >= m_blocks.back().first)
        return m_blocks.back();
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), i,
                                        [](qsizetype index, const Block &b) { return index < b.first; });
    return *(after - 1);
}

qsizetype LineIndex::operator[](qsizetype i) const
{
    const Block &block = BlockOf(i);
    return block.base + qsizetype(block.data[i - block.first]);
}

void LineIndex::truncate(qsizetype count)
{
    count = std::max<qsizetype>(count, 1);
    while (m_blocks.back().first >= count) {
        const Block &block = m_blocks.back();
        FreeChunk(reinterpret_cast<char *>(block.data), block.capacity * qsizetype(sizeof(quint32)));
        m_blocks.pop_back();
    }
    if (count < m_size) {
        m_blocks.back().count = count - m_blocks.back().first;
        m_size = count;
        m_back = (*this)[count - 1];
    }
}

qsizetype LineIndex::LastAtOrBefore(qsizetype offset) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
                                        [](qsizetype o, const Block &b) { return o < b.base; });
    if (after == m_blocks.begin())
        return 0;
    const Block &block = *(after - 1);
    const quint64 distance = quint64(offset - block.base);
    if (distance > std::numeric_limits<quint32>::max())
        return block.first + block.count - 1;
    const quint32 *found = std::upper_bound(block.data, block.data + block.count, quint32(distance));
    return block.first + (found - block.data) - 1;
}

void LineIndex::reset()
{
    FreeBlocks();
    m_size = 0;
    m_back = 0;
    push_back(0);
}

qsizetype LineIndex::HeldBytes() const
{
    qsizetype held = 0;
    for (const Block &block : m_blocks)
        held += block.capacity * qsizetype(sizeof(quint32));
    return held;
}

} // namespace kelpra
