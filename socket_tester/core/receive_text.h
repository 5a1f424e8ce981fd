// What the receive box holds: the text exactly as received, with an index of its lines,
// so that appending costs what arrived and showing a line costs its visible part only.
#pragma once

#include "stream_decoder.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace kelpra {

class ReceiveText {
public:
    void Append(QStringView text);
    // Decodes straight into the text, without a string in between.
    void AppendDecoded(StreamDecoder &decoder, QByteArrayView bytes);
    void Clear();

    const QString &Text() const { return m_text; }
    qsizetype LineCount() const { return m_lineStarts.size(); }
    qsizetype LineStart(qsizetype line) const { return m_lineStarts[line]; }
    // The line without its line end; LF ends a line, a CR right before it belongs to the end.
    QStringView Line(qsizetype line) const;
    // Length of the longest line so far, in UTF-16 units, line ends included.
    qsizetype LongestLine() const { return m_longest; }

private:
    void IndexFrom(qsizetype base);

    QString m_text;
    QList<qsizetype> m_lineStarts{0};
    qsizetype m_longest = 0;
};

} // namespace kelpra
