#include "ip_address_edit.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <utility>

namespace zirkconf::ui {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(3);
        field->setMinimumWidth(4);
        field->installEventFilter(this);
        // Tab leaves the control as a whole; the other fields are reached by typing, dots and arrows.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        fields_[static_cast<std::size_t>(i)] = field;
        layout->addWidget(field, 1);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
    }
    setFocusProxy(fields_[0]);
}

void IpAddressEdit::SetAddress(std::uint32_t packed) {
    for (int i = 0; i < 4; ++i) {
        const unsigned octet = (packed >> (24 - 8 * i)) & 0xFFu;
        fields_[static_cast<std::size_t>(i)]->setText(QString::number(octet));
    }
}

void IpAddressEdit::ClearAddress() {
    for (auto* field : fields_) field->clear();
}

std::uint32_t IpAddressEdit::GetAddress() const {
    std::uint32_t packed = 0;
    for (auto* field : fields_) {
        // The fields never hold more than 255 (see OnFieldEdited); a blank one is 0.
        const unsigned octet = field->text().isEmpty() ? 0u : field->text().toUInt();
        packed = (packed << 8) | (octet > 255u ? 255u : octet);
    }
    return packed;
}

bool IpAddressEdit::IsBlank() const {
    for (auto* field : fields_) {
        if (!field->text().isEmpty()) return false;
    }
    return true;
}

QString IpAddressEdit::FieldsText() const {
    QStringList parts;
    for (auto* field : fields_) parts << field->text();
    return parts.join(QLatin1Char('.'));
}

void IpAddressEdit::SetAccessibleLabel(const QString& label) {
    setAccessibleName(label);
    for (int i = 0; i < 4; ++i)
        fields_[static_cast<std::size_t>(i)]->setAccessibleName(QStringLiteral("%1 %2").arg(label).arg(i + 1));
}

void IpAddressEdit::OnFieldEdited(int index) {
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    if (field->text().toUInt() > 255u) field->setText(QStringLiteral("255"));
    // Three digits typed at the end: go on to the next field.
    if (field->text().size() == 3 && field->cursorPosition() == 3 && index < 3) {
        QLineEdit* next = fields_[static_cast<std::size_t>(index + 1)];
        next->setFocus();
        next->selectAll();
        advancedTo_ = index + 1;
    }
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) advancedTo_ = -1;
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    int index = -1;
    for (int i = 0; i < 4; ++i) {
        if (fields_[static_cast<std::size_t>(i)] == watched) index = i;
    }
    if (index < 0) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    const bool justAdvanced = std::exchange(advancedTo_, -1) == index;
    const bool backtab =
        key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier) != 0);
    if (backtab && index > 0) {
        // The control is one tab stop: step back from it as a whole. From a later field the focus
        // chain would otherwise find the first field of this very control.
        fields_[0]->setFocus(Qt::BacktabFocusReason);
        focusNextPrevChild(false);
        return true;
    }
    if (key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) {
        // Typed fluently, "192.168.10.50" over a stored address: after "192" the focus is already on the
        // second field with its old text selected, and the dot must not skip it. A dot in an empty field, or
        // in the last one, goes nowhere either.
        const bool allSelected = field->hasSelectedText() && field->selectedText() == field->text();
        if (index < 3 && !field->text().isEmpty() && !(justAdvanced && allSelected)) {
            QLineEdit* next = fields_[static_cast<std::size_t>(index + 1)];
            next->setFocus();
            next->selectAll();
        }
        return true;
    }
    if (key->key() == Qt::Key_Backspace && index > 0 && field->cursorPosition() == 0 && !field->hasSelectedText()) {
        QLineEdit* previous = fields_[static_cast<std::size_t>(index - 1)];
        previous->setFocus();
        previous->setCursorPosition(static_cast<int>(previous->text().size()));
        return true;
    }
    if (key->key() == Qt::Key_Right && index < 3 && field->cursorPosition() == field->text().size()) {
        fields_[static_cast<std::size_t>(index + 1)]->setFocus();
        fields_[static_cast<std::size_t>(index + 1)]->setCursorPosition(0);
        return true;
    }
    if (key->key() == Qt::Key_Left && index > 0 && field->cursorPosition() == 0) {
        QLineEdit* previous = fields_[static_cast<std::size_t>(index - 1)];
        previous->setFocus();
        previous->setCursorPosition(static_cast<int>(previous->text().size()));
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void IpAddressEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled control looks like a disabled edit: greyed background.
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    }
    QFrame::changeEvent(event);
}

}  // namespace zirkconf::ui
