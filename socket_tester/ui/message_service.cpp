/*
 * Shows the real modal warning box and maps the window's Japanese font family onto fonts this
 * system may have.
 */
#include "message_service.hpp"

#include <QFont>
#include <QMessageBox>
#include <QStringList>

namespace kelpra {

void BoxMessageService::Warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void InstallFontSubstitutions() {
    // Both spellings of the family, full-width Japanese and Latin, get this same list, which Qt
    // tries in order.
    const QStringList japanese = {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), japanese);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), japanese);
}

}  // namespace kelpra
