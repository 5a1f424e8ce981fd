#include "stream_decoder.hpp"

namespace kelpra {

StreamDecoder::StreamDecoder(QStringConverter::Encoding encoding)
    : QStringDecoder(encoding, QStringConverter::Flag::ConvertInitialBom) {}

QString StreamDecoder::Finish() {
    const bool pending = state.remainingChars != 0;
    Restart();
    return pending ? QString(QChar::ReplacementCharacter) : QString();
}

}  // namespace kelpra
