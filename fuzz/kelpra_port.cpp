// Kelpra's port box reader against a reference: blanks, tabs and line feeds dropped anywhere, "&H" and "&O"
// read digit by digit, else the longest decimal prefix (sign, digits, one point, an E or D exponent) through
// strtod; then the port is that number rounded half to even, and the box shows it (or the text as typed beyond
// 32 bits).
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "check.hpp"
#include "port_number.hpp"

namespace {

double Reference(const QString& typed) {
    std::u16string s;
    for (QChar c : typed) {
        if (c != u' ' && c != u'\t' && c != u'\n') s += c.unicode();
    }
    auto digit = [](char16_t c) {
        return c >= u'0' && c <= u'9'   ? c - u'0'
               : c >= u'a' && c <= u'f' ? c - u'a' + 10
               : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                        : 99;
    };
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
        const int radix = s[1] == u'H' || s[1] == u'h' ? 16 : 8;
        double v = 0;
        for (std::size_t i = 2; i < s.size() && digit(s[i]) < radix; ++i) v = v * radix + digit(s[i]);
        return v;
    }
    auto isDigit = [&](std::size_t i) { return i < s.size() && s[i] >= u'0' && s[i] <= u'9'; };
    std::string number;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) number += char(s[i++]);
    bool digits = false;
    for (; isDigit(i); ++i, digits = true) number += char(s[i]);
    if (i < s.size() && s[i] == u'.') {
        number += '.';
        for (++i; isDigit(i); ++i, digits = true) number += char(s[i]);
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) exponent += char(s[j++]);
        if (isDigit(j)) {
            for (; isDigit(j); ++j) exponent += char(s[j]);
            number += exponent;
        }
    }
    const double v = std::strtod(number.c_str(), nullptr);
    return v;  // beyond a double: infinite; below: the nearest double, subnormal or 0
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const double expected = Reference(text);
    const double got = kelpra::ReadNumber(text);
    FUZZ_CHECK(got == expected);

    const kelpra::PortReading r = kelpra::ReadPort(text);
    const double rounded = std::nearbyint(expected);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        FUZZ_CHECK(r.outcome == kelpra::PortReading::Overflow);
        FUZZ_CHECK(r.boxText == text);
        return 0;
    }
    FUZZ_CHECK(r.value == static_cast<qint32>(rounded));
    FUZZ_CHECK(r.outcome ==
               (r.value >= 0 && r.value <= 65535 ? kelpra::PortReading::Valid : kelpra::PortReading::OutOfRange));
    FUZZ_CHECK(r.boxText == QString::number(r.value));
    FUZZ_CHECK(kelpra::ReadNumber(r.boxText) == r.value);  // the box reads back as the port it shows
    return 0;
}
