#include "port_number.hpp"

#include <QLocale>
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
    // Out of the double range: the sign tells which infinity; an underflow is simply 0.
    if (!num.contains("e-"))
        return num.startsWith('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return 0;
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
