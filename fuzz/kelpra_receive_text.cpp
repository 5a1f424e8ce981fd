// Kelpra's receive box store: appends of any bytes in any pieces, stream ends, restarts and clears, against a
// reference decoder of its own. After every step the counts must match the text: bytes, UTF-16 units, the
// text of ranges, unit offsets, character boundaries and line starts.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "receive_text.hpp"

namespace {

using kelpra::ReceiveText;

// One character of the text: a valid UTF-8 sequence, or a single byte that is none (U+FFFD).
struct RefChar {
    qsizetype offset;
    qsizetype length;
    char32_t code;
};

std::vector<RefChar> Characters(const std::string& bytes) {
    std::vector<RefChar> chars;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t length = p[i] < 0x80                    ? 1
                             : p[i] >= 0xC2 && p[i] <= 0xDF ? 2
                             : p[i] >= 0xE0 && p[i] <= 0xEF ? 3
                             : p[i] >= 0xF0 && p[i] <= 0xF4 ? 4
                                                            : 0;
        char32_t code = 0xFFFD;
        if (length == 1) {
            code = p[i];
        } else if (length > 1 && i + length <= n) {
            char32_t c = p[i] & (0x7F >> length);
            bool ok = true;
            for (std::size_t k = 1; k < length; ++k) {
                ok = ok && (p[i + k] & 0xC0) == 0x80;
                c = (c << 6) | (p[i + k] & 0x3F);
            }
            static constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && c >= LEAST[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                code = c;
            } else {
                length = 1;
            }
        } else {
            length = 1;
        }
        chars.push_back({qsizetype(i), qsizetype(length), code});
        i += length;
    }
    return chars;
}

// Length of the sequence a byte begins, from its own bits only: 1 for ASCII and for a byte that begins
// none, 0 for a continuation byte.
std::size_t LeadLength(unsigned char b) {
    if ((b & 0xC0) == 0x80) return 0;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

// The text as a stream reader that takes one byte at a time builds it: a lead byte is held until the
// continuation bytes its length asks for have come; any other byte lets what is held go into the text as
// it is. Whether the held bytes can still form a valid character is not asked: only their count.
struct Reference {
    bool latin1 = false;      // the bytes are Latin-1, held as UTF-8; else UTF-8 as they come
    std::string text;         // bytes of the text
    std::string held;         // bytes of an unfinished character
    std::size_t missing = 0;  // continuation bytes the held lead byte still waits for

    void Append(const std::string& bytes) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (latin1) {
                if (b < 0x80) {
                    text += c;
                } else {
                    text += static_cast<char>(0xC0 | (b >> 6));
                    text += static_cast<char>(0x80 | (b & 0x3F));
                }
                continue;
            }
            if (missing > 0 && LeadLength(b) == 0) {
                held += c;
                if (--missing == 0) Release();
                continue;
            }
            Release();
            if (LeadLength(b) > 1) {
                held = std::string(1, c);
                missing = LeadLength(b) - 1;
            } else {
                text += c;
            }
        }
    }
    // The end of a stream, or the start of a new one: what is held becomes one U+FFFD.
    void End() {
        if (!held.empty()) text += "\xEF\xBF\xBD";
        held.clear();
        missing = 0;
    }

private:
    void Release() {
        text += held;
        held.clear();
        missing = 0;
    }
};

// Picks of the probes: from a seed the input gives once per step, so that a step's layout does not depend on
// the size of the text.
class Picks {
public:
    explicit Picks(std::uint32_t seed) : state_(seed) {}
    template <typename T>
    T ConsumeIntegralInRange(T low, T high) {
        state_ += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return static_cast<T>(low + static_cast<T>(z % span));
    }

private:
    std::uint64_t state_;
};

void Compare(const ReceiveText& box, const Reference& ref, Picks in) {
    const std::vector<RefChar> chars = Characters(ref.text);
    std::u16string utf16;
    std::vector<qsizetype> unitsBefore;  // per character
    for (const RefChar& c : chars) {
        unitsBefore.push_back(qsizetype(utf16.size()));
        if (c.code >= 0x10000) {
            utf16 += char16_t(0xD800 + ((c.code - 0x10000) >> 10));
            utf16 += char16_t(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        } else {
            utf16 += char16_t(c.code);
        }
    }
    const QString whole = QString::fromUtf16(utf16.data(), qsizetype(utf16.size()));
    FUZZ_CHECK(box.Size() == qsizetype(ref.text.size()));
    FUZZ_CHECK(box.Units() == whole.size());
    FUZZ_CHECK(box.Bytes(0, box.Size()) == QByteArray::fromStdString(ref.text));
    FUZZ_CHECK(box.Text() == whole);

    std::vector<qsizetype> lineStarts{0};
    for (std::size_t i = 0; i < ref.text.size(); ++i)
        if (ref.text[i] == '\n') lineStarts.push_back(qsizetype(i + 1));
    FUZZ_CHECK(box.LineCount() == qsizetype(lineStarts.size()));

    // A few ranges, characters and lines, chosen by the input.
    for (int probe = 0; probe < 4 && !chars.empty(); ++probe) {
        const std::size_t a = in.ConsumeIntegralInRange<std::size_t>(0, chars.size());
        const std::size_t b = in.ConsumeIntegralInRange<std::size_t>(a, chars.size());
        const qsizetype from = a == chars.size() ? box.Size() : chars[a].offset;
        const qsizetype to = b == chars.size() ? box.Size() : chars[b].offset;
        const qsizetype unitsFrom = a == chars.size() ? whole.size() : unitsBefore[a];
        const qsizetype unitsTo = b == chars.size() ? whole.size() : unitsBefore[b];
        FUZZ_CHECK(box.Text(from, to) == whole.mid(unitsFrom, unitsTo - unitsFrom));
        FUZZ_CHECK(box.UnitsAt(from) == unitsFrom);
        FUZZ_CHECK(box.UnitsBetween(from, to) == unitsTo - unitsFrom);
        FUZZ_CHECK(box.OffsetOfUnit(unitsFrom) == from);
        if (a < chars.size()) {
            FUZZ_CHECK(box.CharEnd(from) == from + chars[a].length);
            for (qsizetype k = 0; k < chars[a].length; ++k) FUZZ_CHECK(box.CharStart(from + k) == from);
        }
        const qsizetype u1 = in.ConsumeIntegralInRange<qsizetype>(-2, whole.size() + 2);
        const qsizetype u2 = in.ConsumeIntegralInRange<qsizetype>(-2, whole.size() + 2);
        const qsizetype lo = std::clamp<qsizetype>(u1, 0, whole.size());
        const qsizetype hi = std::clamp<qsizetype>(u2, lo, whole.size());
        FUZZ_CHECK(box.TextOfUnits(u1, u2) == whole.mid(lo, hi - lo));

        const std::size_t line = in.ConsumeIntegralInRange<std::size_t>(0, lineStarts.size() - 1);
        FUZZ_CHECK(box.LineStart(qsizetype(line)) == lineStarts[line]);
        qsizetype end = line + 1 < lineStarts.size() ? lineStarts[line + 1] - 1 : qsizetype(ref.text.size());
        if (line + 1 < lineStarts.size() && end > lineStarts[line] && ref.text[std::size_t(end - 1)] == '\r') --end;
        FUZZ_CHECK(box.LineEnd(qsizetype(line)) == end);
        FUZZ_CHECK(box.LineOf(from) ==
                   qsizetype(std::upper_bound(lineStarts.begin(), lineStarts.end(), from) - lineStarts.begin()) - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Reference ref;
    ref.latin1 = in.ConsumeIntegralInRange(0, 7) == 0;  // now and then another encoding than UTF-8
    // Small chunks, so that characters and lines meet chunk ends.
    ReceiveText box(ref.latin1 ? QStringConverter::Latin1 : QStringConverter::Utf8,
                    in.ConsumeIntegralInRange<qsizetype>(8, 96));
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0:
                box.FinishStream();
                ref.End();
                break;
            case 1:
                box.RestartStream();
                ref.End();
                break;
            case 2:
                box.Clear();
                ref.text.clear();
                break;
            case 3: {
                // Much of one piece, past the spacing of the unit marks.
                const std::string piece = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(1, 5));
                const int times = in.ConsumeIntegralInRange(1, 3000);
                std::string bytes;
                for (int i = 0; i < times; ++i) bytes += piece;
                box.AppendBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
                ref.Append(bytes);
                break;
            }
            default: {
                const std::string bytes = in.ConsumeRandomLengthString(64);
                // Straight into the room, as the socket reads, or from elsewhere.
                if (in.ConsumeBool()) {
                    std::size_t at = 0;
                    while (at < bytes.size()) {
                        const std::span<char> room = box.Room();
                        FUZZ_CHECK(!room.empty());
                        const std::size_t n = std::min(room.size(), bytes.size() - at);
                        std::memcpy(room.data(), bytes.data() + at, n);
                        box.Received(qsizetype(n));
                        at += n;
                    }
                } else {
                    box.AppendBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
                }
                ref.Append(bytes);
            }
        }
        Compare(box, ref, Picks(in.ConsumeIntegral<std::uint32_t>()));
    }
    return 0;
}
