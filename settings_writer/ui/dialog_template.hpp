// Dialog templates as data: every dialog of Zirkconf is a table of its controls in dialog units,
// turned into widgets by BuildDialog (dialog_builder.hpp). Keeping them as tables makes the layout
// easy to compare with the resource design and to test.
#pragma once

#include <span>

namespace zirkconf::ui {

enum class ControlKind {
    Edit,
    PushButton,
    DefaultPushButton,
    AutoRadio,
    AutoCheckBox,
    Static,         // left aligned, wraps
    StaticVCenter,  // left aligned, vertically centred, one line
    StaticCenter,   // centred both ways, one line
    GroupBox,
    IpAddress,
    Icon,
};

enum ControlFlag : unsigned {
    NO_FLAGS = 0,
    GROUP = 1u << 0,     // starts a group (each radio pair is one)
    TAB_STOP = 1u << 1,  // reachable with Tab
    DISABLED = 1u << 2,  // disabled when the dialog opens
};

inline constexpr int NO_ID = -1;

struct ControlTemplate {
    int id;  // NO_ID for statics without an id
    ControlKind kind;
    const char* caption;  // UTF-8, "\n" and "\r" are line breaks
    int x, y, cx, cy;     // dialog units
    unsigned flags;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int cx, cy;              // client size in dialog units
    const char* fontFamily;  // as the resource names it; substituted at start-up (fonts.hpp)
    int pointSize;
    std::span<const ControlTemplate> controls;  // template order = tab order
};

// Dialog base units of a font: x from the average width of the 52 Latin letters, y the font height,
// rounded the way the dialog framework rounds them.
struct BaseUnits {
    int x;
    int y;
};

struct PixelRect {
    int x, y, width, height;
    bool operator==(const PixelRect&) const = default;
};

// a * b / c rounded half away from zero, as the framework's MulDiv does.
int MulDiv(int a, int b, int c);

// latinWidth: advance width of "A..Za..z" (52 letters) in pixels; fontHeight: ascent + descent.
BaseUnits BaseUnitsFromMetrics(int latinWidth, int fontHeight);

// x px = du * base x / 4, y px = du * base y / 8.
PixelRect MapDialogRect(BaseUnits units, int x, int y, int cx, int cy);

}  // namespace zirkconf::ui
