#include "code_page_decoder.hpp"

#include <QByteArray>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kelpra {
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

// The ANSI code page is read by the system itself: Qt's own reading of it loses or joins bytes around a
// character that does not form one when the stream is cut into pieces.
class AnsiCodePageDecoder final : public CodePageDecoder {
public:
    QString Decode(QByteArrayView bytes) override {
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

    bool Pending() const override { return !pendingLead_.isEmpty(); }
    void Restart() override { pendingLead_.clear(); }

private:
    QByteArray pendingLead_;  // a lead byte whose second byte has not come yet
};

}  // namespace

std::unique_ptr<CodePageDecoder> MakeSystemCodePageDecoder() {
    return std::make_unique<AnsiCodePageDecoder>();
}

}  // namespace kelpra
