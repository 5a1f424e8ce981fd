#include "stream_decoder.hpp"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace kelpra {

StreamDecoder::StreamDecoder(QStringConverter::Encoding encoding)
    : QStringDecoder(encoding, QStringConverter::Flag::ConvertInitialBom) {
#ifdef Q_OS_WIN
    ansi_ = encoding == QStringConverter::System;
#endif
}

QString StreamDecoder::Decode(QByteArrayView bytes) {
#ifdef Q_OS_WIN
    if (ansi_) return DecodeAnsi(bytes);
#endif
    return decode(bytes);
}

QString StreamDecoder::Finish() {
    bool pending = state.remainingChars != 0;
#ifdef Q_OS_WIN
    pending = pending || !pendingLead_.isEmpty();
#endif
    Restart();
    return pending ? QString(QChar::ReplacementCharacter) : QString();
}

void StreamDecoder::Restart() {
    resetState();
#ifdef Q_OS_WIN
    pendingLead_.clear();
#endif
}

#ifdef Q_OS_WIN
namespace {

// The text of whole characters of the ANSI code page; false when they do not form one there.
bool Convert(const char* data, int size, QString& out) {
    if (size == 0) return true;
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (units <= 0) return false;
    const qsizetype at = out.size();
    out.resize(at + units);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, data, size, reinterpret_cast<wchar_t*>(out.data() + at), units);
    return true;
}

}  // namespace

QString StreamDecoder::DecodeAnsi(QByteArrayView bytes) {
    QByteArray data = pendingLead_ + bytes.toByteArray();
    pendingLead_.clear();
    // Whole characters only: a lead byte at the very end waits for its second byte.
    qsizetype whole = 0;
    while (whole < data.size()) {
        const qsizetype width = IsDBCSLeadByteEx(CP_ACP, BYTE(data[whole])) ? 2 : 1;
        if (whole + width > data.size()) break;
        whole += width;
    }
    pendingLead_ = data.sliced(whole);
    QString out;
    out.reserve(whole);
    // Usually all at once; otherwise character by character, where a byte that forms none is U+FFFD
    // and the byte after a lead that formed none is read again on its own (it may be a line feed).
    if (whole > 0 && Convert(data.constData(), int(whole), out)) return out;
    for (qsizetype at = 0; at < whole;) {
        const qsizetype width = IsDBCSLeadByteEx(CP_ACP, BYTE(data[at])) && at + 1 < whole ? 2 : 1;
        if (Convert(data.constData() + at, int(width), out)) {
            at += width;
        } else {
            out += QChar::ReplacementCharacter;
            at += 1;
        }
    }
    return out;
}
#endif

}  // namespace kelpra
