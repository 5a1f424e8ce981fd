// What the receive box holds: everything received since it was last emptied, kept as it came in
// large chunks that never move, with sparse indexes of its lines and of its UTF-16 length. Bytes
// are read straight into the last chunk and kept as they are, bytes that form no character
// included (they become U+FFFD only when shown or copied), so appending costs what arrived and
// holding costs little more than the bytes; only what is shown or copied becomes a QString.
#pragma once

#include "line_index.hpp"
#include "mark_list.hpp"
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
    // The UTF-16 length is kept for about every this many bytes; the rest is counted.
    static constexpr qsizetype UNIT_MARK_SPACING = 4096;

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
    // A new stream begins: the old one ends first, as FinishStream ends it, so nothing of it waits for the
    // new stream's bytes.
    void RestartStream();
    // Empties the text; a character that the stream has begun stays pending.
    void Clear();

    QStringConverter::Encoding Encoding() const { return encoding_; }
    // Bytes held; the offsets below are into these bytes. A character is a whole UTF-8 sequence
    // or a single byte that begins none (shown as U+FFFD); offsets between them are its boundaries.
    qsizetype Size() const { return size_; }
    QString Text() const { return Text(0, size_); }
    // The text between two character boundaries.
    QString Text(qsizetype from, qsizetype to) const;
    QByteArray Bytes(qsizetype from, qsizetype to) const;
    // The start of the character that holds the byte at offset.
    qsizetype CharStart(qsizetype offset) const;
    // The end of the character that starts at offset (the end of the text for the end).
    qsizetype CharEnd(qsizetype offset) const;

    // The text in UTF-16 units, as a QString of all of it would count them.
    qsizetype Units() const { return units_; }
    // Units before a character boundary.
    qsizetype UnitsAt(qsizetype offset) const;
    // Units between two character boundaries.
    qsizetype UnitsBetween(qsizetype from, qsizetype to) const;
    // The boundary after as many whole characters from `from` on as fit in `units` units.
    qsizetype AdvanceUnits(qsizetype from, qsizetype units) const;
    // The start of the character that holds the unit (the end of the text for Units() or more).
    qsizetype OffsetOfUnit(qsizetype unit) const;
    // The text between two unit offsets, as QString::mid of all of it would give it.
    QString TextOfUnits(qsizetype from, qsizetype to) const;

    qsizetype LineCount() const { return lines_.size(); }
    qsizetype LineStart(qsizetype line) const;
    // The line that holds the byte at offset (the last line for the end of the text).
    qsizetype LineOf(qsizetype offset) const;
    // The end of a line's text: LF ends a line, and a CR right before it belongs to the end.
    qsizetype LineEnd(qsizetype line) const;
    QString Line(qsizetype line) const { return Text(LineStart(line), LineEnd(line)); }
    // The line with the most bytes, line end included (the first of equals).
    qsizetype LongestLine() const;

    // Memory taken by the text and its indexes.
    qsizetype HeldBytes() const;

private:
    struct Chunk {
        char* data;
        qsizetype capacity;
        qsizetype start;  // offset of data[0] in the text
        qsizetype used;   // bytes of text in this chunk
    };
    struct UnitMark {
        qsizetype offset;
        qsizetype units;  // before offset
    };

    void NewChunk();
    // Books count bytes at the end of the last chunk as text; they end on a character boundary.
    void Commit(qsizetype count);
    void AddLine(qsizetype start);
    void AddUnitMark(qsizetype offset, qsizetype units);
    void AppendValid(QByteArrayView utf8);
    char ByteAt(qsizetype offset) const;
    void Hold(QByteArrayView unfinished);
    qsizetype ChunkAt(qsizetype offset) const;
    // Calls visit(data, count, offset) for the bytes from `from` to `to`, chunk by chunk, until it returns false.
    template <typename Visit>
    void ForEachPiece(qsizetype from, qsizetype to, Visit visit) const;
    // Walks the characters from `from` to `to`: step(units) for each, until it returns false.
    // Returns the offset where it stopped.
    template <typename Step>
    qsizetype WalkChars(qsizetype from, qsizetype to, Step step) const;

    QStringConverter::Encoding encoding_;
    bool keepsBytes_;        // the bytes are UTF-8 already
    StreamDecoder decoder_;  // for any other encoding
    qsizetype maxChunk_;
    std::vector<Chunk> chunks_;
    qsizetype size_ = 0;
    qsizetype units_ = 0;
    qsizetype pending_ = 0;  // bytes of an unfinished character, right after the text
    LineIndex lines_;
    MarkList<UnitMark> unitMarks_;
    qsizetype nextUnitMark_ = 0;  // the next unit mark goes on the first boundary at or after it
    qsizetype longest_ = 0;       // longest ended line
    qsizetype longestBytes_ = 0;
};

// A NUL has no glyph of its own, and a string on the accessibility bus ends at one: the box draws it, and
// gives it to a reader, as U+2400 SYMBOL FOR NULL. One unit for one, so counts and offsets stay those of the
// text; what is copied keeps the NUL.
inline constexpr char16_t SHOWN_NUL = u'\u2400';
// The text with each NUL as SHOWN_NUL.
QString ShowNuls(QString text);

}  // namespace kelpra
