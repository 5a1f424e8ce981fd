#include "port_number.hpp"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kelpra {

namespace {

bool IsIgnored(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return 99;
}

double ReadRadix(const QString& s, qsizetype from, int radix) {
    double value = 0;
    for (qsizetype i = from; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= radix) break;
        value = value * radix + d;  // exact up to 2^53, far past the 32 bits a port may have
    }
    return value;
}

// Whether a decimal number beyond the double range is too small rather than too large: the power of ten of its
// first significant digit, exponent included, is negative. Digits alone decide, not how it is written
// ("0.000…1" has no negative exponent, "1000…0E-10" has one and is still huge).
bool IsUnderflow(const QByteArray& num) {
    qsizetype i = num.startsWith('-') || num.startsWith('+') ? 1 : 0;
    const qsizetype end = num.contains('e') ? num.indexOf('e') : num.size();
    const qsizetype point = num.indexOf('.', i) >= 0 && num.indexOf('.', i) < end ? num.indexOf('.', i) : end;
    long long power = 0;
    bool significant = false;
    for (qsizetype k = i; k < end && !significant; ++k) {
        if (k == point || num[k] == '0') continue;
        power = k < point ? point - k - 1 : point - k;
        significant = true;
    }
    if (!significant) return true;
    long long exponent = 0;
    if (end < num.size()) {
        qsizetype k = end + 1;
        const bool negative = k < num.size() && num[k] == '-';
        if (k < num.size() && (num[k] == '-' || num[k] == '+')) ++k;
        // Saturated: far beyond any double either way.
        for (; k < num.size(); ++k) exponent = std::min(exponent * 10 + (num[k] - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return power + exponent < 0;
}

}  // namespace

double ReadNumber(QStringView text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!IsIgnored(c)) s.append(c);

    if (s.size() >= 2 && s[0] == u'&') {
        const QChar r = s[1].toUpper();
        if (r == u'H') return ReadRadix(s, 2, 16);
        if (r == u'O') return ReadRadix(s, 2, 8);
    }

    // Collect the longest prefix that forms a decimal number and let the C locale convert it.
    QByteArray num;
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) num.append(char(s[i++].unicode()));
    bool digits = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        num.append(char(s[i++].unicode()));
        digits = true;
    }
    if (i < s.size() && s[i] == u'.') {
        num.append('.');
        ++i;
        while (i < s.size() && s[i].unicode() >= u'0' && s[i].unicode() <= u'9') {
            num.append(char(s[i++].unicode()));
            digits = true;
        }
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i].toUpper() == u'E' || s[i].toUpper() == u'D')) {
        QByteArray exp("e");
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) exp.append(char(s[j++].unicode()));
        bool expDigits = false;
        while (j < s.size() && s[j].unicode() >= u'0' && s[j].unicode() <= u'9') {
            exp.append(char(s[j++].unicode()));
            expDigits = true;
        }
        if (expDigits) num.append(exp);
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(QString::fromLatin1(num), &ok);
    if (ok) return v;
    // Out of the double range: an underflow is simply 0; else the sign tells which infinity.
    if (IsUnderflow(num)) return 0;
    return num.startsWith('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

PortReading ReadPort(const QString& text) {
    PortReading r;
    const double rounded = std::nearbyint(ReadNumber(text));  // default rounding: half to even
    if (!(rounded >= double(std::numeric_limits<qint32>::min()) &&
          rounded <= double(std::numeric_limits<qint32>::max()))) {
        r.outcome = PortReading::Overflow;
        r.boxText = text;
        return r;
    }
    r.value = static_cast<qint32>(rounded);
    r.boxText = QString::number(r.value);
    r.outcome = (r.value < 0 || r.value > 65535) ? PortReading::OutOfRange : PortReading::Valid;
    return r;
}

}  // namespace kelpra
