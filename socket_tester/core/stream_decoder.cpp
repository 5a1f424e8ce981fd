/*
 * Decodes arriving bytes with Qt's decoder, or with a code-page decoder for the system encoding;
 * Finish and Restart reset both.
 */
#include "stream_decoder.hpp"

namespace kelpra {

StreamDecoder::StreamDecoder(QStringConverter::Encoding encoding)
    : QStringDecoder(encoding, QStringConverter::Flag::ConvertInitialBom) {
    if (encoding == QStringConverter::System) codePage_ = MakeSystemCodePageDecoder();
}

QString StreamDecoder::Decode(QByteArrayView bytes) {
    if (codePage_) return codePage_->Decode(bytes);
    return decode(bytes);
}

QString StreamDecoder::Finish() {
    // Read before Restart clears it: either decoder may hold part of a character.
    const bool pending = state.remainingChars != 0 || (codePage_ && codePage_->Pending());
    Restart();
    return pending ? QString(QChar::ReplacementCharacter) : QString();
}

void StreamDecoder::Restart() {
    resetState();
    if (codePage_) codePage_->Restart();
}

}  // namespace kelpra
