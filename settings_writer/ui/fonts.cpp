/*
 * Registers substitute family lists for both the full-width and the ASCII spelling of the two font
 * names the templates use: proportional families for the P variant and fixed-pitch families for
 * the other.
 */
#include "fonts.hpp"

#include <QFont>
#include <QString>
#include <QStringList>

namespace zirkconf::ui {

void InstallFontSubstitutions() {
    const QStringList proportional{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    const QStringList fixed{QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                            QStringLiteral("Noto Sans CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), proportional);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), proportional);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), fixed);
    QFont::insertSubstitutions(QStringLiteral("MS Gothic"), fixed);
}

}  // namespace zirkconf::ui
