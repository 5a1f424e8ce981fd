#include "stream_decoder.h"

namespace kelpra {

StreamDecoder::StreamDecoder()
    : QStringDecoder(QStringConverter::System, QStringConverter::Flag::ConvertInitialBom)
{
}

QString StreamDecoder::Finish()
{
    const bool pending = state.remainingChars != 0;
    Restart();
    return pending ? QString(QChar::ReplacementCharacter) : QString();
}

} // namespace kelpra
