// Reading the port box: a lenient number reader that takes what it can from the start, then rounding.
#pragma once

#include <QString>
#include <QStringView>

namespace kelpra {

// The number at the start of the text; blanks, tabs and line feeds are skipped anywhere.
// Decimal with sign, one point and an E/D exponent, or "&H" hex / "&O" octal. No number gives 0.
// Returns +/-infinity when the value is beyond what a double holds.
double ReadNumber(QStringView text);

struct PortReading {
    enum Outcome { Valid, OutOfRange, Overflow };
    Outcome outcome = Valid;
    qint32 value = 0;  // the rounded number; meaningful unless Overflow
    QString boxText;   // what the port box shows afterwards
};

// Rounds half to even; beyond 32 bits the box keeps the typed text, otherwise it shows the integer.
PortReading ReadPort(const QString& text);

}  // namespace kelpra
