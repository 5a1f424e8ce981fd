// The system's own reader of the locale's narrow encoding, where Qt's reading of it is not whole at a cut
// between pieces: Windows' ANSI code page (code_page_decoder_win32.cpp). Elsewhere the locale's encoding is
// UTF-8, which Qt reads whole, and there is none (code_page_decoder_posix.cpp).
#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace kelpra {

class CodePageDecoder {
public:
    virtual ~CodePageDecoder() = default;
    // Keeps the bytes of an unfinished character for the next piece.
    virtual QString Decode(QByteArrayView bytes) = 0;
    // Whether bytes of an unfinished character wait for the next piece.
    virtual bool Pending() const = 0;
    // Drops what waits: a new stream begins.
    virtual void Restart() = 0;
};

// The system's reader, or null where Qt's own reading will do.
std::unique_ptr<CodePageDecoder> MakeSystemCodePageDecoder();

}  // namespace kelpra
