#include "dialog_builder.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "ip_address_edit.hpp"

namespace zirkconf::ui {
namespace {

QString CaptionText(const char* caption) {
    QString text = QString::fromUtf8(caption);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool IsStatic(ControlKind kind) {
    return kind == ControlKind::Static || kind == ControlKind::StaticVCenter || kind == ControlKind::StaticCenter;
}

// The static text whose box overlaps the edit's rows and ends left of it, the nearest one.
const ControlTemplate* LabelBeside(const DialogTemplate& dialogTemplate, const ControlTemplate& edit) {
    const ControlTemplate* best = nullptr;
    for (const auto& control : dialogTemplate.controls) {
        if (!IsStatic(control.kind)) continue;
        const bool rowsOverlap = control.y < edit.y + edit.cy && edit.y < control.y + control.cy;
        const bool leftOf = control.x + control.cx <= edit.x + 1;
        if (rowsOverlap && leftOf && (best == nullptr || control.x + control.cx > best->x + best->cx)) best = &control;
    }
    return best;
}

// The explanatory static to the right of an edit, the nearest one on its rows.
const ControlTemplate* NoteBeside(const DialogTemplate& dialogTemplate, const ControlTemplate& edit) {
    const ControlTemplate* best = nullptr;
    for (const auto& control : dialogTemplate.controls) {
        if (!IsStatic(control.kind)) continue;
        const bool rowsOverlap = control.y < edit.y + edit.cy && edit.y < control.y + control.cy;
        const bool rightOf = control.x + 1 >= edit.x + edit.cx;
        if (rowsOverlap && rightOf && (best == nullptr || control.x < best->x)) best = &control;
    }
    return best;
}

QWidget* MakeControl(QDialog& dialog, const ControlTemplate& control, const QIcon& icon, const QRect& rect) {
    const QString caption = CaptionText(control.caption);
    switch (control.kind) {
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(&dialog);
            return edit;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(caption, &dialog);
            button->setDefault(control.kind == ControlKind::DefaultPushButton);
            return button;
        }
        case ControlKind::AutoRadio: return new QRadioButton(caption, &dialog);
        case ControlKind::AutoCheckBox: return new QCheckBox(caption, &dialog);
        case ControlKind::Static:
        case ControlKind::StaticVCenter:
        case ControlKind::StaticCenter: {
            auto* label = new QLabel(caption, &dialog);
            label->setTextFormat(Qt::PlainText);
            if (control.kind == ControlKind::Static) {
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
            } else if (control.kind == ControlKind::StaticVCenter) {
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                label->setAlignment(Qt::AlignCenter);
            }
            label->setContentsMargins(0, 0, 0, 0);
            label->setIndent(0);
            label->setMargin(0);
            return label;
        }
        case ControlKind::GroupBox: {
            auto* box = new QGroupBox(caption, &dialog);
            // A plain etched frame whose top line runs through the middle of the title, as the
            // templates were drawn for.
            const int half = QFontMetrics(dialog.font()).height() / 2;
            box->setStyleSheet(
                QStringLiteral("QGroupBox { border: 1px solid palette(mid); margin-top: %1px; }"
                               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                               " left: 5px; padding: 0px 1px; }")
                    .arg(half));
            return box;
        }
        case ControlKind::IpAddress: return new IpAddressEdit(&dialog);
        case ControlKind::Icon: {
            auto* label = new QLabel(&dialog);
            // An icon control takes the icon's own size, whatever the template says.
            label->setPixmap(icon.pixmap(32, 32));
            label->setFixedSize(32, 32);
            Q_UNUSED(rect);
            return label;
        }
    }
    return nullptr;
}

// The width a text control needs in the font it is drawn with, or 0 when its box can stay as drawn: a
// paragraph that wraps within its box is left to wrap.
int NeededWidth(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) return 0;
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        if (label->wordWrap()) {
            // Wrapped within its box it is whole; a box too low for even its own lines cannot be helped by width.
            if (label->heightForWidth(label->width()) <= label->height()) return 0;
            if (static_cast<int>(lines.size()) * metrics.height() > label->height()) return 0;
        }
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    }
    const bool radio = qobject_cast<QRadioButton*>(widget) != nullptr;
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button != nullptr && (radio || qobject_cast<QCheckBox*>(widget) != nullptr)) {
        // The mark, the space after it and the text, as the style lays them out.
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        const int mark =
            style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, &option, button);
        const int spacing = style->pixelMetric(
            radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, &option, button);
        return mark + spacing + QFontMetrics(button->font()).horizontalAdvance(button->text());
    }
    return 0;
}

// The right edge a control may grow to: short of the nearest control to its right on its rows, inside the
// frame around it and the dialog.
int RoomToTheRight(const QDialog& dialog, const std::vector<QWidget*>& widgets, const QWidget* widget, int margin) {
    const QRect r = widget->geometry();
    int limit = dialog.width() - margin;
    for (const QWidget* other : widgets) {
        if (other == widget) continue;
        const QRect o = other->geometry();
        if (qobject_cast<const QGroupBox*>(other) != nullptr && o.contains(r)) {
            limit = std::min(limit, o.right() + 1 - margin);
            continue;
        }
        const bool rowsOverlap = o.top() < r.bottom() + 1 && r.top() < o.bottom() + 1;
        if (rowsOverlap && o.left() > r.left()) limit = std::min(limit, o.left() - 1);
    }
    return limit;
}

}  // namespace

BaseUnits DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int latin = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFromMetrics(latin, metrics.height());
}

QFont TemplateFont(const DialogTemplate& dialogTemplate) {
    QFont font(QString::fromUtf8(dialogTemplate.fontFamily));
    font.setPointSize(dialogTemplate.pointSize);
    return font;
}

QWidget* BuiltDialog::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QButtonGroup* BuiltDialog::GroupOf(int radioId) const {
    const auto found = groups_.find(radioId);
    return found == groups_.end() ? nullptr : found->second;
}

BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon) {
    BuiltDialog built;
    const QFont font = TemplateFont(dialogTemplate);
    dialog.setFont(font);
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    built.units_ = DialogBaseUnits(font);
    const PixelRect client = MapDialogRect(built.units_, 0, 0, dialogTemplate.cx, dialogTemplate.cy);
    dialog.setFixedSize(client.width, client.height);

    QWidget* previousFocusable = nullptr;
    QButtonGroup* currentGroup = nullptr;
    std::vector<QWidget*> groupBoxes;
    int index = 0;
    for (const auto& control : dialogTemplate.controls) {
        const PixelRect r = MapDialogRect(built.units_, control.x, control.y, control.cx, control.cy);
        const QRect rect(r.x, r.y, r.width, r.height);
        QWidget* widget = MakeControl(dialog, control, icon, rect);
        if (control.kind == ControlKind::Icon) {
            widget->move(rect.topLeft());
        } else {
            widget->setGeometry(rect);
        }
        widget->setObjectName(control.id == NO_ID ? QStringLiteral("static%1").arg(index)
                                                  : QStringLiteral("ctl%1").arg(control.id));
        if (control.kind == ControlKind::GroupBox) groupBoxes.push_back(widget);

        if (control.kind == ControlKind::AutoRadio) {
            if ((control.flags & GROUP) != 0 || currentGroup == nullptr) {
                currentGroup = new QButtonGroup(&dialog);
                currentGroup->setExclusive(true);
            }
            currentGroup->addButton(qobject_cast<QRadioButton*>(widget), control.id);
            built.groups_[control.id] = currentGroup;
        } else {
            currentGroup = nullptr;
        }

        if (control.kind == ControlKind::Edit || control.kind == ControlKind::IpAddress) {
            // Two edits may share a label ("ポート" for both ports): the note beside each tells them apart.
            if (const ControlTemplate* label = LabelBeside(dialogTemplate, control)) {
                if (auto* address = qobject_cast<IpAddressEdit*>(widget)) {
                    address->SetAccessibleLabel(CaptionText(label->caption));
                } else {
                    widget->setAccessibleName(CaptionText(label->caption));
                }
            }
            if (const ControlTemplate* note = NoteBeside(dialogTemplate, control)) {
                widget->setAccessibleDescription(CaptionText(note->caption));
            }
        }

        const bool interactive =
            !IsStatic(control.kind) && control.kind != ControlKind::GroupBox && control.kind != ControlKind::Icon;
        if (interactive) {
            widget->setFocusPolicy((control.flags & TAB_STOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
            if ((control.flags & TAB_STOP) != 0) {
                if (previousFocusable != nullptr) QWidget::setTabOrder(previousFocusable, widget);
                previousFocusable = widget;
            }
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        if ((control.flags & DISABLED) != 0) widget->setEnabled(false);
        if (control.id != NO_ID) built.controls_[control.id] = widget;
        built.widgets_.push_back(widget);
        ++index;
    }
    // Group boxes are frames behind the controls they surround.
    for (auto* box : groupBoxes) box->lower();

    // The boxes were drawn for the design's font. Another font (a substitute where that one is missing) or
    // whole-pixel advances (Windows' GDI) can make a text wider than its box, which would then wrap onto a
    // line that is not shown or be cut: such a box grows to the right into the free room beside it.
    const int margin = MulDiv(2, built.units_.x, 4);
    for (QWidget* widget : built.widgets_) {
        const int needed = NeededWidth(widget);
        if (needed <= widget->width()) continue;
        const int limit = RoomToTheRight(dialog, built.widgets_, widget, margin);
        const int width = std::min(needed, limit - widget->x());
        if (width > widget->width()) widget->resize(width, widget->height());
    }
    return built;
}

}  // namespace zirkconf::ui
