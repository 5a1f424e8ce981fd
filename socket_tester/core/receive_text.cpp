#include "receive_text.hpp"

#include "chunk_memory.hpp"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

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

}  // namespace

ReceiveText::ReceiveText(QStringConverter::Encoding encoding, qsizetype maxChunk)
    : encoding_(encoding),
      keepsBytes_(KeepsBytes(encoding)),
      decoder_(encoding),
      maxChunk_(std::max(maxChunk, MIN_CHUNK)) {}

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
        // An unfinished character moves along, to meet the rest of its bytes.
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
        const qsizetype unfinished = UnfinishedTail(begin, all);
        const qsizetype whole = all - unfinished;
        const qsizetype lines = lines_.size();
        const qsizetype longest = longest_, longestBytes = longestBytes_;
        const qsizetype base = tail.start + tail.used;
        if (ScanLines(begin, whole, [&](qsizetype at) { AddLine(base + at + 1); }) ||
            QByteArrayView(begin, whole).isValidUtf8()) {
            tail.used += whole;
            size_ += whole;
            pending_ = unfinished;
            return;
        }
        lines_.truncate(lines);
        longest_ = longest;
        longestBytes_ = longestBytes;
    }
    // Bytes that form no character, or another encoding: the decoded text goes in as UTF-8
    // in place of the bytes.
    const QByteArray bytes(begin, all);
    pending_ = 0;
    if (keepsBytes_) {
        const qsizetype unfinished = UnfinishedTail(bytes.constData(), all);
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString text = decoder.decode(QByteArrayView(bytes).first(all - unfinished));
        AppendValid(text.toUtf8());
        Hold(QByteArrayView(bytes).last(unfinished));
    } else {
        AppendValid(decoder_.Decode(bytes).toUtf8());
    }
}

template <typename Take>
void ReceiveText::CopyIn(QByteArrayView bytes, Take take) {
    while (!bytes.isEmpty()) {
        const std::span<char> room = Room();
        const qsizetype count = std::min(qsizetype(room.size()), bytes.size());
        std::memcpy(room.data(), bytes.data(), std::size_t(count));
        take(count);
        bytes = bytes.sliced(count);
    }
}

void ReceiveText::AppendBytes(QByteArrayView bytes) {
    CopyIn(bytes, [this](qsizetype count) { Received(count); });
}

void ReceiveText::AppendValid(QByteArrayView utf8) {
    CopyIn(utf8, [this](qsizetype count) { Commit(count); });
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
    const qsizetype base = tail.start + tail.used;
    ScanLines(tail.data + tail.used, count, [&](qsizetype at) { AddLine(base + at + 1); });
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

void ReceiveText::FinishStream() {
    if (!keepsBytes_) {
        AppendValid(decoder_.Finish().toUtf8());
        return;
    }
    if (pending_ == 0) return;
    pending_ = 0;
    AppendValid(QByteArrayView("\xEF\xBF\xBD"));  // U+FFFD
}

void ReceiveText::RestartStream() {
    pending_ = 0;
    decoder_.Restart();
}

void ReceiveText::Clear() {
    char unfinished[4] = {};
    const qsizetype pending = pending_;
    if (pending > 0) std::memcpy(unfinished, chunks_.back().data + chunks_.back().used, std::size_t(pending));
    for (const Chunk& chunk : chunks_) FreeChunk(chunk.data, chunk.capacity);
    std::vector<Chunk>().swap(chunks_);
    lines_.reset();
    size_ = 0;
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

qsizetype ReceiveText::CharStart(qsizetype offset) const {
    for (int step = 0; step < 3 && offset > 0 && offset < size_ && (ByteAt(offset) & 0xC0) == 0x80; ++step) --offset;
    return offset;
}

QByteArray ReceiveText::Bytes(qsizetype from, qsizetype to) const {
    QByteArray bytes;
    if (from >= to) return bytes;
    bytes.reserve(to - from);
    for (std::size_t i = std::size_t(ChunkAt(from)); from < to; ++i) {
        const Chunk& chunk = chunks_[i];
        const qsizetype count = std::min(to, chunk.start + chunk.used) - from;
        bytes.append(chunk.data + (from - chunk.start), count);
        from += count;
    }
    return bytes;
}

QString ReceiveText::Text(qsizetype from, qsizetype to) const {
    if (from >= to) return QString();
    // Decoded chunk by chunk straight into the string; UTF-16 never needs more units than UTF-8 bytes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text(to - from, Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = std::size_t(ChunkAt(from)); from < to; ++i) {
        const Chunk& chunk = chunks_[i];
        const qsizetype count = std::min(to, chunk.start + chunk.used) - from;
        out = decoder.appendToBuffer(out, QByteArrayView(chunk.data + (from - chunk.start), count));
        from += count;
    }
    text.truncate(out - text.constData());
    return text;
}

qsizetype ReceiveText::LineEnd(qsizetype line) const {
    if (line + 1 >= LineCount()) return size_;
    qsizetype end = LineStart(line + 1) - 1;  // the LF
    if (end > LineStart(line) && ByteAt(end - 1) == '\r') --end;
    return end;
}

qsizetype ReceiveText::LongestLine() const {
    return size_ - lines_.back() > longestBytes_ ? LineCount() - 1 : longest_;
}

qsizetype ReceiveText::HeldBytes() const {
    qsizetype held = lines_.HeldBytes();
    for (const Chunk& chunk : chunks_) held += chunk.capacity;
    return held;
}

}  // namespace kelpra
