// What the receive box holds: everything received since it was last emptied, kept as UTF-8 in
// large chunks that never move, with an index of its lines. Bytes are read straight into the
// last chunk and kept as they came when they are valid UTF-8, so appending costs what arrived;
// only what is shown or copied becomes a QString.
#pragma once

#include "line_index.hpp"
#include "stream_decoder.hpp"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringView>

#include <span>
#include <vector>

namespace kelpra {

class ReceiveText {
public:
    static constexpr qsizetype MAX_CHUNK = 8 * 1024 * 1024;

    // encoding: how the bytes that arrive are read. maxChunk: the chunk size, small only in tests.
    explicit ReceiveText(QStringConverter::Encoding encoding = QStringConverter::System,
                         qsizetype maxChunk = MAX_CHUNK);
    ~ReceiveText();
    ReceiveText(const ReceiveText&) = delete;
    ReceiveText& operator=(const ReceiveText&) = delete;

    // Receiving straight into the text: write up to Room().size() bytes at Room().data(),
    // then tell how many with Received. Room is never empty.
    std::span<char> Room();
    void Received(qsizetype count);
    // The same for bytes that are already somewhere else.
    void AppendBytes(QByteArrayView bytes);
    // The stream has ended: bytes of an unfinished character become U+FFFD.
    void FinishStream();
    // A new stream begins: an unfinished character of the old one is forgotten.
    void RestartStream();
    // Empties the text; a character that the stream has begun stays pending.
    void Clear();

    QStringConverter::Encoding Encoding() const { return encoding_; }
    // Bytes of UTF-8 text held; offsets below are into these bytes.
    qsizetype Size() const { return size_; }
    QString Text() const { return Text(0, size_); }
    // The text between two character starts.
    QString Text(qsizetype from, qsizetype to) const;
    QByteArray Bytes(qsizetype from, qsizetype to) const;
    // The start of the character that holds the byte at offset.
    qsizetype CharStart(qsizetype offset) const;

    qsizetype LineCount() const { return lines_.size(); }
    qsizetype LineStart(qsizetype line) const { return lines_[line]; }
    // The line that holds the byte at offset (the last line for the end of the text).
    qsizetype LineOf(qsizetype offset) const { return lines_.LastAtOrBefore(offset); }
    // The end of a line's text: LF ends a line, and a CR right before it belongs to the end.
    qsizetype LineEnd(qsizetype line) const;
    QString Line(qsizetype line) const { return Text(LineStart(line), LineEnd(line)); }
    // The line with the most bytes, line end included (the first of equals).
    qsizetype LongestLine() const;

    // Memory taken by the text and its index.
    qsizetype HeldBytes() const;

private:
    struct Chunk {
        char* data;
        qsizetype capacity;
        qsizetype start;  // offset of data[0] in the text
        qsizetype used;   // bytes of text in this chunk
    };

    void NewChunk();
    void Commit(qsizetype count);
    void AddLine(qsizetype start);
    // Copies bytes into the room chunk by chunk; take(count) books each piece.
    template <typename Take>
    void CopyIn(QByteArrayView bytes, Take take);
    void AppendValid(QByteArrayView utf8);
    char ByteAt(qsizetype offset) const;
    void Hold(QByteArrayView unfinished);
    qsizetype ChunkAt(qsizetype offset) const;

    QStringConverter::Encoding encoding_;
    bool keepsBytes_;        // the bytes are UTF-8 already
    StreamDecoder decoder_;  // for any other encoding
    qsizetype maxChunk_;
    std::vector<Chunk> chunks_;
    qsizetype size_ = 0;
    qsizetype pending_ = 0;  // bytes of an unfinished character, right after the text
    LineIndex lines_;
    qsizetype longest_ = 0;  // longest ended line
    qsizetype longestBytes_ = 0;
};

}  // namespace kelpra
