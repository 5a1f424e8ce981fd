#include "receive_text.h"

#include <algorithm>

namespace kelpra {

void ReceiveText::Append(QStringView text)
{
    const qsizetype base = m_text.size();
    m_text.append(text);
    IndexFrom(base);
}

void ReceiveText::AppendDecoded(StreamDecoder &decoder, QByteArrayView bytes)
{
    const qsizetype base = m_text.size();
    m_text.resize(base + decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(m_text.data() + base, bytes);
    m_text.truncate(end - m_text.constData());
    IndexFrom(base);
}

void ReceiveText::IndexFrom(qsizetype base)
{
    const QStringView text = QStringView(m_text).mid(base);
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        m_longest = std::max(m_longest, base + i + 1 - m_lineStarts.last());
        m_lineStarts.append(base + i + 1);
    }
    m_longest = std::max(m_longest, m_text.size() - m_lineStarts.last());
}

void ReceiveText::Clear()
{
    m_text.clear();
    m_text.squeeze();
    m_lineStarts = {0};
    m_longest = 0;
}

QStringView ReceiveText::Line(qsizetype line) const
{
    const qsizetype start = m_lineStarts[line];
    qsizetype end = line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] - 1 : m_text.size();
    if (end > start && line + 1 < m_lineStarts.size() && m_text[end - 1] == u'\r')
        --end;
    return QStringView(m_text).mid(start, end - start);
}

} // namespace kelpra
