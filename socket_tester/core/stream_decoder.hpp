// Decodes a byte stream that arrives in pieces, so a character split between pieces comes out whole.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace kelpra {

class StreamDecoder : public QStringDecoder {
public:
    // The locale's narrow encoding unless told; a leading byte order mark is data like any other byte.
    explicit StreamDecoder(QStringConverter::Encoding encoding = QStringConverter::System);

    // Keeps the bytes of an unfinished character for the next piece.
    QString Decode(QByteArrayView bytes);

    // The end of the stream: bytes of an unfinished character become U+FFFD.
    QString Finish();

    // A new stream begins: whatever was pending belonged to the old one.
    void Restart();

private:
#ifdef Q_OS_WIN
    // The ANSI code page is read by the system itself: Qt's own reading of it loses or joins bytes
    // around a character that does not form one when the stream is cut into pieces.
    QString DecodeAnsi(QByteArrayView bytes);
    bool ansi_ = false;
    QByteArray pendingLead_;  // a lead byte whose second byte has not come yet
#endif
};

}  // namespace kelpra
