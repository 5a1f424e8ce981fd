#include "receive_view.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kelpra {

namespace {
constexpr int kMargin = 2;

// Screen readers see the box as read-only text with its label as name and what arrived as value.
class ReceiveViewAccessible : public QAccessibleWidget {
public:
    explicit ReceiveViewAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<const ReceiveView *>(widget())->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
};

QAccessibleInterface *AccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(ReceiveView::staticMetaObject.className()) && object && object->isWidgetType())
        return new ReceiveViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

constexpr qsizetype kMaxDrawn = 1024; // characters drawn per line at most, however wide the box
} // namespace

ReceiveView::ReceiveView(QWidget *parent) : QAbstractScrollArea(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    UpdateScrollBars();
}

int ReceiveView::LineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int ReceiveView::VisibleLines() const
{
    return std::max(1, viewport()->height() / LineHeight());
}

int ReceiveView::VisibleColumns() const
{
    return std::max(1, (viewport()->width() - kMargin) / std::max(1, fontMetrics().averageCharWidth()));
}

void ReceiveView::UpdateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    v->setPageStep(VisibleLines());
    v->setSingleStep(1);
    v->setRange(0, int(std::clamp<qsizetype>(m_text.LineCount() - VisibleLines(), 0, INT_MAX)));
    QScrollBar *h = horizontalScrollBar();
    h->setPageStep(VisibleColumns());
    h->setSingleStep(4);
    h->setRange(0, int(std::clamp<qsizetype>(m_text.LongestLine() - VisibleColumns() + 2, 0, INT_MAX)));
}

template <typename Add> void ReceiveView::Grow(Add add)
{
    QScrollBar *v = verticalScrollBar();
    const bool following = v->value() == v->maximum();
    const qsizetype before = m_text.Text().size();
    add();
    if (m_text.Text().size() == before)
        return;
    UpdateScrollBars();
    if (following)
        v->setValue(v->maximum()); // keep showing the newest lines while the user is at the end
    viewport()->update();
}

void ReceiveView::appendText(QStringView text)
{
    Grow([&] { m_text.Append(text); });
}

void ReceiveView::appendBytes(StreamDecoder &decoder, QByteArrayView bytes)
{
    Grow([&] { m_text.AppendDecoded(decoder, bytes); });
}

void ReceiveView::clear()
{
    m_text.Clear();
    m_anchor = m_cursor = 0;
    UpdateScrollBars();
    viewport()->update();
}

QString ReceiveView::selectedText() const
{
    const qsizetype from = std::min(m_anchor, m_cursor);
    const qsizetype to = std::max(m_anchor, m_cursor);
    return m_text.Text().mid(from, to - from);
}

void ReceiveView::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.Text().size();
    viewport()->update();
}

void ReceiveView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QStringView ReceiveView::VisiblePart(qsizetype line, qsizetype *firstColumn) const
{
    const QStringView whole = m_text.Line(line);
    qsizetype first = std::min<qsizetype>(horizontalScrollBar()->value(), whole.size());
    if (first > 0 && first < whole.size() && whole[first].isLowSurrogate())
        --first; // never start in the middle of a character
    *firstColumn = first;
    const qsizetype drawn = std::min<qsizetype>(kMaxDrawn, 3 * qsizetype(VisibleColumns()) + 8);
    return whole.mid(first, std::min(drawn, whole.size() - first));
}

void ReceiveView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int height = LineHeight();
    const int ascent = fontMetrics().ascent();
    const qsizetype top = verticalScrollBar()->value();
    const qsizetype last = std::min(m_text.LineCount(), top + VisibleLines() + 1);
    const qsizetype selFrom = std::min(m_anchor, m_cursor);
    const qsizetype selTo = std::max(m_anchor, m_cursor);
    const QPalette &pal = palette();
    for (qsizetype line = top; line < last; ++line) {
        qsizetype first = 0;
        QString part = VisiblePart(line, &first).toString();
        part.replace(u'\r', u' ').replace(u'\t', u' ');
        const int y = int(line - top) * height;
        const qsizetype partStart = m_text.LineStart(line) + first;
        const qsizetype a = std::clamp(selFrom - partStart, qsizetype(0), part.size());
        const qsizetype b = std::clamp(selTo - partStart, qsizetype(0), part.size());
        if (a < b) {
            const int x0 = kMargin + fontMetrics().horizontalAdvance(part.left(a));
            const int x1 = kMargin + fontMetrics().horizontalAdvance(part.left(b));
            painter.fillRect(QRect(x0, y, x1 - x0, height), pal.brush(QPalette::Highlight));
        }
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(kMargin, y + ascent, part.left(a));
        const int xa = kMargin + fontMetrics().horizontalAdvance(part.left(a));
        painter.setPen(pal.color(a < b ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(xa, y + ascent, part.mid(a, b - a));
        const int xb = xa + fontMetrics().horizontalAdvance(part.mid(a, b - a));
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(xb, y + ascent, part.mid(b));
    }
}

void ReceiveView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

qsizetype ReceiveView::OffsetAt(QPoint point) const
{
    const qsizetype line = std::clamp<qsizetype>(verticalScrollBar()->value() + point.y() / LineHeight(), 0,
                                                 m_text.LineCount() - 1);
    qsizetype first = 0;
    const QStringView part = VisiblePart(line, &first);
    qsizetype column = 0;
    int x = kMargin;
    while (column < part.size()) {
        const int w = fontMetrics().horizontalAdvance(part[column]);
        if (x + w / 2 > point.x())
            break;
        x += w;
        ++column;
    }
    return m_text.LineStart(line) + first + column;
}

void ReceiveView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_cursor = OffsetAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    viewport()->update();
}

void ReceiveView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_cursor = OffsetAt(event->position().toPoint());
    viewport()->update();
}

void ReceiveView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event->key() == Qt::Key_Up) {
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Down) {
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_PageDown) {
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_Left) {
        h->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Right) {
        h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Home) {
        h->setValue(0);
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(0);
    } else if (event->key() == Qt::Key_End) {
        if (event->modifiers() & Qt::ControlModifier)
            v->setValue(v->maximum());
        else
            h->setValue(h->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event); // the box takes no typing
        return;
    }
    event->accept();
}

void ReceiveView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("コピー(&C)"), this, &ReceiveView::copy);
    copyAction->setEnabled(m_anchor != m_cursor);
    menu.addAction(QStringLiteral("すべて選択(&A)"), this, &ReceiveView::selectAll);
    menu.exec(event->globalPos());
}

} // namespace kelpra
