#include "receive_text.hpp"

#include "chunk_memory.hpp"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelpra {

namespace {

constexpr qsizetype FIRST_CHUNK = 64 * 1024;
constexpr qsizetype MIN_CHUNK = 8;  // room for an unfinished character and more

bool KeepsBytes(QStringConverter::Encoding encoding) {
#ifdef Q_OS_WIN
    return encoding == QStringConverter::Utf8;
#else
    return encoding == QStringConverter::Utf8 || encoding == QStringConverter::System;  // Qt reads it as UTF-8 here
#endif
}

// Calls lineFeed(i) for every LF at data[i] and tells whether all bytes are ASCII, in one pass
// (with SSE2; elsewhere memchr finds the line feeds and the validator decides).
template <typename LineFeed>
bool ScanLines(const char* data, qsizetype size, LineFeed lineFeed) {
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    int high = 0;
    qsizetype i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        high |= _mm_movemask_epi8(block);
        for (auto found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))); found != 0; found &= found - 1)
            lineFeed(i + std::countr_zero(found));
    }
    for (; i < size; ++i) {
        high |= static_cast<unsigned char>(data[i]) & 0x80;
        if (data[i] == '\n') lineFeed(i);
    }
    return high == 0;
#else
    for (const char *at = data, *end = data + size; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
        if (!at) break;
        lineFeed(at - data);
    }
    return false;
#endif
}

// Bytes at the end that begin a character the data does not finish yet (0 to 3).
qsizetype UnfinishedTail(const char* data, qsizetype size) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(data[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        qsizetype length = 1;
        if (byte >= 0xC2 && byte <= 0xDF)
            length = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

struct Char {
    qsizetype length;  // bytes
    qsizetype units;   // UTF-16 units
};

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The character at data as the UTF-8 decoder reads it: a whole valid sequence, or else the one
// byte, which it shows as U+FFFD. avail: the bytes from data on that belong to the text.
Char CharAt(const char* data, qsizetype avail) {
    const auto lead = static_cast<unsigned char>(data[0]);
    if (lead < 0xC2 || lead > 0xF4) return {1, 1};  // ASCII, or no lead byte
    const qsizetype length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (avail < length) return {1, 1};
    char32_t code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (qsizetype i = 1; i < length; ++i) {
        if (!IsContinuation(data[i])) return {1, 1};
        code = (code << 6) | (static_cast<unsigned char>(data[i]) & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {1, 1};
    return {length, length == 4 ? 2 : 1};
}

}  // namespace

ReceiveText::ReceiveText(QStringConverter::Encoding encoding, qsizetype maxChunk)
    : encoding_(encoding),
      keepsBytes_(KeepsBytes(encoding)),
      decoder_(encoding),
      maxChunk_(std::max(maxChunk, MIN_CHUNK)) {
    unitMarks_.push_back({0, 0});
    nextUnitMark_ = UNIT_MARK_SPACING;
}

ReceiveText::~ReceiveText() {
    for (const Chunk& chunk : chunks_) FreeChunk(chunk.data, chunk.capacity);
}

std::span<char> ReceiveText::Room() {
    if (chunks_.empty() || chunks_.back().used + pending_ == chunks_.back().capacity) NewChunk();
    Chunk& tail = chunks_.back();
    const qsizetype at = tail.used + pending_;
    return {tail.data + at, std::size_t(tail.capacity - at)};
}

void ReceiveText::NewChunk() {
    // A small box stays small; once it grows, chunks start at a huge page and double.
    const qsizetype capacity = chunks_.empty() ? std::min(FIRST_CHUNK, maxChunk_)
                                               : std::min(std::max(2 * chunks_.back().capacity, HUGE_PAGE), maxChunk_);
    const Chunk chunk{AllocateChunk(capacity), capacity, size_, 0};
    if (!chunks_.empty()) {
        // An unfinished character moves along, to meet the rest of its bytes: no character
        // spans two chunks.
        const Chunk& old = chunks_.back();
        std::memcpy(chunk.data, old.data + old.used, std::size_t(pending_));
    }
    chunks_.push_back(chunk);
}

void ReceiveText::Received(qsizetype count) {
    Chunk& tail = chunks_.back();
    const char* const begin = tail.data + tail.used;
    const qsizetype all = pending_ + count;
    if (keepsBytes_) {
        // Kept as they came, bytes that form no character too; only an unfinished character waits.
        const qsizetype unfinished = UnfinishedTail(begin, all);
        pending_ = 0;
        Commit(all - unfinished);
        pending_ = unfinished;
        return;
    }
    // Another encoding: the decoded text goes in as UTF-8 in place of the bytes.
    const QByteArray bytes(begin, all);
    pending_ = 0;
    AppendValid(decoder_.Decode(bytes).toUtf8());
}

void ReceiveText::AppendBytes(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const std::span<char> room = Room();
        const qsizetype count = std::min(qsizetype(room.size()), bytes.size());
        std::memcpy(room.data(), bytes.data(), std::size_t(count));
        Received(count);
        bytes = bytes.sliced(count);
    }
}

void ReceiveText::AppendValid(QByteArrayView utf8) {
    while (!utf8.isEmpty()) {
        const std::span<char> room = Room();
        qsizetype count = std::min(qsizetype(room.size()), utf8.size());
        // A character that does not fit goes whole into the next chunk.
        if (count < utf8.size())
            while (count > 0 && IsContinuation(utf8[count])) --count;
        if (count <= 0) {
            NewChunk();
            continue;
        }
        std::memcpy(room.data(), utf8.data(), std::size_t(count));
        Commit(count);
        utf8 = utf8.sliced(count);
    }
}

void ReceiveText::Hold(QByteArrayView unfinished) {
    if (unfinished.isEmpty()) return;
    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < unfinished.size()) NewChunk();
    Chunk& tail = chunks_.back();
    std::memcpy(tail.data + tail.used, unfinished.data(), std::size_t(unfinished.size()));
    pending_ = unfinished.size();
}

void ReceiveText::Commit(qsizetype count) {
    Chunk& tail = chunks_.back();
    const char* const data = tail.data + tail.used;
    const qsizetype base = tail.start + tail.used;
    const bool ascii = ScanLines(data, count, [&](qsizetype at) { AddLine(base + at + 1); });
    if (ascii) {
        // One unit per byte, and every byte a boundary.
        for (qsizetype mark = std::max(nextUnitMark_, base); mark <= base + count; mark = nextUnitMark_)
            AddUnitMark(mark, units_ + (mark - base));
        units_ += count;
    } else {
        for (qsizetype i = 0; i < count;) {
            if (base + i >= nextUnitMark_) AddUnitMark(base + i, units_);
            const Char c = CharAt(data + i, count - i);
            units_ += c.units;
            i += c.length;
        }
    }
    tail.used += count;
    size_ += count;
}

void ReceiveText::AddLine(qsizetype start) {
    if (start - lines_.back() > longestBytes_) {
        longestBytes_ = start - lines_.back();
        longest_ = LineCount() - 1;
    }
    lines_.push_back(start);
}

void ReceiveText::AddUnitMark(qsizetype offset, qsizetype units) {
    unitMarks_.push_back({offset, units});
    nextUnitMark_ = (offset / UNIT_MARK_SPACING + 1) * UNIT_MARK_SPACING;
}

void ReceiveText::FinishStream() {
    if (!keepsBytes_) {
        AppendValid(decoder_.Finish().toUtf8());
        return;
    }
    if (pending_ == 0) return;
    // In place of the unfinished bytes, so that the next stream's bytes cannot complete them.
    pending_ = 0;
    AppendValid(QByteArrayView("\xEF\xBF\xBD"));  // U+FFFD
}

void ReceiveText::RestartStream() {
    // The old stream ends as any stream does: its unfinished character becomes U+FFFD. Only dropping the held
    // bytes would let the next stream's first bytes land on them while the counts still held the old ones.
    FinishStream();
    decoder_.Restart();
}

void ReceiveText::Clear() {
    char unfinished[4] = {};
    const qsizetype pending = pending_;
    if (pending > 0) std::memcpy(unfinished, chunks_.back().data + chunks_.back().used, std::size_t(pending));
    for (const Chunk& chunk : chunks_) FreeChunk(chunk.data, chunk.capacity);
    std::vector<Chunk>().swap(chunks_);
    lines_.reset();
    unitMarks_.clear();
    unitMarks_.push_back({0, 0});
    nextUnitMark_ = UNIT_MARK_SPACING;
    size_ = 0;
    units_ = 0;
    pending_ = 0;
    longest_ = 0;
    longestBytes_ = 0;
    Hold(QByteArrayView(unfinished, pending));
}

qsizetype ReceiveText::ChunkAt(qsizetype offset) const {
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                        [](qsizetype o, const Chunk& c) { return o < c.start; });
    return qsizetype(after - chunks_.begin()) - 1;
}

char ReceiveText::ByteAt(qsizetype offset) const {
    const Chunk& chunk = chunks_[std::size_t(ChunkAt(offset))];
    return chunk.data[offset - chunk.start];
}

template <typename Visit>
void ReceiveText::ForEachPiece(qsizetype from, qsizetype to, Visit visit) const {
    to = std::min(to, size_);
    if (from >= to) return;
    for (std::size_t i = std::size_t(ChunkAt(from)); from < to && i < chunks_.size(); ++i) {
        const Chunk& chunk = chunks_[i];
        const qsizetype count = std::min(to, chunk.start + chunk.used) - from;
        if (count <= 0) continue;
        if (!visit(chunk.data + (from - chunk.start), count, from)) return;
        from += count;
    }
}

template <typename Step>
qsizetype ReceiveText::WalkChars(qsizetype from, qsizetype to, Step step) const {
    to = std::min(to, size_);
    qsizetype at = from;
    for (std::size_t i = at < to ? std::size_t(ChunkAt(at)) : chunks_.size(); at < to && i < chunks_.size(); ++i) {
        const Chunk& chunk = chunks_[i];
        const qsizetype end = std::min(to, chunk.start + chunk.used) - chunk.start;
        qsizetype local = at - chunk.start;
        while (local < end) {
            const Char c = static_cast<unsigned char>(chunk.data[local]) < 0x80
                               ? Char{1, 1}
                               : CharAt(chunk.data + local, chunk.used - local);
            if (!step(c.units)) return chunk.start + local;
            local += c.length;
        }
        at = std::max(at, chunk.start + local);
    }
    return at;
}

qsizetype ReceiveText::CharStart(qsizetype offset) const {
    if (offset <= 0 || offset >= size_) return offset;
    const Chunk& chunk = chunks_[std::size_t(ChunkAt(offset))];
    const qsizetype local = offset - chunk.start;
    if (!IsContinuation(chunk.data[local])) return offset;
    // A continuation byte belongs to the sequence of a lead byte up to three bytes back, if that
    // sequence is valid and reaches it; otherwise it is a character of its own.
    for (qsizetype back = 1; back <= 3 && local - back >= 0; ++back) {
        const char* const lead = chunk.data + local - back;
        if (IsContinuation(*lead)) continue;
        return CharAt(lead, chunk.used - (local - back)).length > back ? offset - back : offset;
    }
    return offset;
}

qsizetype ReceiveText::CharEnd(qsizetype offset) const {
    bool first = true;
    return WalkChars(offset, size_, [&first](qsizetype) { return std::exchange(first, false); });
}

QByteArray ReceiveText::Bytes(qsizetype from, qsizetype to) const {
    QByteArray bytes;
    if (from >= to) return bytes;
    bytes.reserve(to - from);
    ForEachPiece(from, to, [&](const char* data, qsizetype count, qsizetype) {
        bytes.append(data, count);
        return true;
    });
    return bytes;
}

QString ReceiveText::Text(qsizetype from, qsizetype to) const {
    if (from >= to) return QString();
    // Decoded chunk by chunk straight into the string; UTF-16 never needs more units than UTF-8 bytes.
    // No character spans two chunks, so a lead byte at the end of a piece begins none.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text(to - from, Qt::Uninitialized);
    QChar* out = text.data();
    ForEachPiece(from, to, [&](const char* data, qsizetype count, qsizetype) {
        out = decoder.appendToBuffer(out, QByteArrayView(data, count));
        return true;
    });
    text.truncate(out - text.constData());
    return text;
}

qsizetype ReceiveText::UnitsAt(qsizetype offset) const {
    if (offset >= size_) return units_;
    if (offset <= 0) return 0;
    const UnitMark mark =
        unitMarks_[unitMarks_.LastNotAfter([offset](const UnitMark& m) { return m.offset > offset; })];
    qsizetype units = mark.units;
    WalkChars(mark.offset, offset, [&](qsizetype u) {
        units += u;
        return true;
    });
    return units;
}

qsizetype ReceiveText::UnitsBetween(qsizetype from, qsizetype to) const {
    if (from >= to) return 0;
    if (to - from > 2 * UNIT_MARK_SPACING) return UnitsAt(to) - UnitsAt(from);
    qsizetype units = 0;
    WalkChars(from, to, [&](qsizetype u) {
        units += u;
        return true;
    });
    return units;
}

qsizetype ReceiveText::AdvanceUnits(qsizetype from, qsizetype units) const {
    if (units <= 0 || from >= size_) return std::min(from, size_);
    if (units > 2 * UNIT_MARK_SPACING) return OffsetOfUnit(UnitsAt(from) + units);
    qsizetype left = units;
    return WalkChars(from, size_, [&](qsizetype u) {
        if (u > left) return false;
        left -= u;
        return true;
    });
}

qsizetype ReceiveText::OffsetOfUnit(qsizetype unit) const {
    if (unit >= units_) return size_;
    if (unit <= 0) return 0;
    const UnitMark mark = unitMarks_[unitMarks_.LastNotAfter([unit](const UnitMark& m) { return m.units > unit; })];
    qsizetype before = mark.units;
    return WalkChars(mark.offset, size_, [&](qsizetype u) {
        if (before + u > unit) return false;
        before += u;
        return true;
    });
}

QString ReceiveText::TextOfUnits(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, units_);
    to = std::clamp<qsizetype>(to, from, units_);
    if (from == to) return QString();
    const qsizetype begin = OffsetOfUnit(from);
    qsizetype end = OffsetOfUnit(to);
    if (UnitsAt(end) < to) end = AdvanceUnits(end, 2);  // `to` cuts a surrogate pair: take the pair whole
    const qsizetype skip = from - UnitsAt(begin);
    return Text(begin, end).sliced(skip, to - from);
}

qsizetype ReceiveText::LineStart(qsizetype line) const {
    if (line <= 0) return 0;
    if (line >= LineCount() - 1) return lines_.back();
    const LineIndex::Mark mark = lines_.AtOrBeforeLine(line);
    if (mark.line == line) return mark.offset;
    // The start is less than the mark spacing past the mark.
    qsizetype wanted = line - mark.line;
    qsizetype found = lines_.back();
    ForEachPiece(mark.offset, mark.offset + LineIndex::MARK_SPACING,
                 [&](const char* data, qsizetype count, qsizetype at) {
                     for (const char *p = data, *end = data + count; p < end; ++p) {
                         p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
                         if (!p) break;
                         if (--wanted == 0) {
                             found = at + (p - data) + 1;
                             return false;
                         }
                     }
                     return true;
                 });
    return found;
}

qsizetype ReceiveText::LineOf(qsizetype offset) const {
    if (offset >= lines_.back()) return LineCount() - 1;
    const LineIndex::Mark mark = lines_.AtOrBeforeOffset(offset);
    // Every line start after the mark and up to offset is less than the mark spacing past it.
    qsizetype line = mark.line;
    ForEachPiece(mark.offset, std::min(offset, mark.offset + LineIndex::MARK_SPACING),
                 [&](const char* data, qsizetype count, qsizetype) {
                     line += std::count(data, data + count, '\n');
                     return true;
                 });
    return line;
}

qsizetype ReceiveText::LineEnd(qsizetype line) const {
    if (line + 1 >= LineCount()) return size_;
    const qsizetype start = LineStart(line);
    qsizetype end = LineStart(line + 1) - 1;  // the LF
    if (end > start && ByteAt(end - 1) == '\r') --end;
    return end;
}

qsizetype ReceiveText::LongestLine() const {
    return size_ - lines_.back() > longestBytes_ ? LineCount() - 1 : longest_;
}

qsizetype ReceiveText::HeldBytes() const {
    qsizetype held = lines_.HeldBytes() + unitMarks_.HeldBytes() + qsizetype(chunks_.capacity() * sizeof(Chunk));
    for (const Chunk& chunk : chunks_) held += chunk.capacity;
    return held;
}

QString ShowNuls(QString text) {
    text.replace(QChar(u'\0'), QChar(SHOWN_NUL));  // copies nothing when there is none
    return text;
}

}  // namespace kelpra
