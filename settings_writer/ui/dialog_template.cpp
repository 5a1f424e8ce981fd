/*
 * Maps dialog units to pixels: base units come from font metrics, and MapDialogRect scales x
 * values by base x / 4 and y values by base y / 8 through MulDiv.
 */
#include "dialog_template.hpp"

#include <cstdint>

namespace zirkconf::ui {

// A divisor of 0 gives -1. For example, MulDiv(7, 3, 2) = 11 and MulDiv(-7, 3, 2) = -11.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c > 0 ? c : -c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product) + half;
    const std::int64_t quotient = magnitude / (c > 0 ? c : -c);
    return static_cast<int>(negative ? -quotient : quotient);
}

BaseUnits BaseUnitsFromMetrics(int latinWidth, int fontHeight) {
    // The average over 26 letters, rounded: (sum / 26 + 1) / 2 over the 52 letters.
    return BaseUnits{(latinWidth / 26 + 1) / 2, fontHeight};
}

PixelRect MapDialogRect(BaseUnits units, int x, int y, int cx, int cy) {
    return PixelRect{MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8)};
}

}  // namespace zirkconf::ui
