// Decodes a byte stream that arrives in pieces, so a character split between pieces comes out whole.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <memory>

#include "code_page_decoder.hpp"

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
    std::unique_ptr<CodePageDecoder> codePage_;  // reads the locale's encoding in Qt's place, where it must
};

}  // namespace kelpra
