#include "receive_view.hpp"

#include "receive_view_accessible.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringEncoder>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace kelpra {

namespace {
constexpr int MARGIN = 2;

// An entry of the box's menu as Qt's own text boxes word it, so that it reads like the menus of the other
// boxes; our Japanese where no translation of Qt is loaded.
QString EditMenuText(const char* qtSource, const char* japanese, QKeySequence::StandardKey key) {
    QString text = QCoreApplication::translate("QWidgetTextControl", qtSource);
    if (text == QLatin1String(qtSource)) text = QString::fromUtf8(japanese);
    const QKeySequence shortcut(key);
    if (!shortcut.isEmpty()) text += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
    return text;
}

// Qt's bridge to screen readers.
class QtAccessibilityEvents final : public AccessibilityEvents {
public:
    bool Listening() const override { return QAccessible::isActive(); }
    void Send(QAccessibleEvent* event) override { QAccessible::updateAccessibility(event); }
};

QtAccessibilityEvents& PlatformEvents() {
    static QtAccessibilityEvents events;
    return events;
}

// A reader is told of at most this many units of text in one event; of a flood, the newest.
constexpr qsizetype MAX_ANNOUNCED = 4096;

int ReaderOffset(qsizetype units) {
    return int(std::min<qsizetype>(units, INT_MAX));
}

constexpr qsizetype MAX_DRAWN = 1024;  // characters drawn per line at most, however wide the box
// While data floods in, the box and its bars are drawn at most this often: drawing them for every
// arrival would cost more than taking the data.
constexpr int PAINT_PAUSE_MS = 25;

// Length of the character that starts at index i, in UTF-16 units.
qsizetype CharLength(QStringView text, qsizetype i) {
    return i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

// What is drawn of a piece of the text: a NUL as a reader reads it, and blanks for CR and tab.
void ShowBlanks(QString& text) {
    text = ShowNuls(std::move(text));
    text.replace(u'\r', u' ').replace(u'\t', u' ');
}
}  // namespace

ReceiveView::ReceiveView(QWidget* parent, QStringConverter::Encoding encoding)
    : QAbstractScrollArea(parent), text_(encoding), events_(&PlatformEvents()) {
    static const bool factoryInstalled = [] {
        ReceiveViewAccessible::InstallFactory();
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    paintPause_.setSingleShot(true);
    paintPause_.setInterval(PAINT_PAUSE_MS);
    connect(&paintPause_, &QTimer::timeout, this, [this] {
        if (updatesEnabled()) return;
        UpdateHorizontalRange();
        setUpdatesEnabled(true);  // draws the box and its bars as they are now
        AnnounceInserted();
        paintPause_.start();
    });
    // Other lines come into view: one of them may reach further to the right.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!growing_) UpdateHorizontalRange();
    });
    UpdateScrollBars();
}

int ReceiveView::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int ReceiveView::VisibleLines() const {
    return std::max(1, viewport()->height() / LineHeight());
}

int ReceiveView::VisibleColumns() const {
    return std::max(1, (viewport()->width() - MARGIN) / std::max(1, fontMetrics().averageCharWidth()));
}

int ReceiveView::TextWidth() const {
    return std::max(1, viewport()->width() - 2 * MARGIN);
}

qsizetype ReceiveView::DrawnChars() const {
    // Enough to fill the width even if every character took a single pixel.
    return std::min<qsizetype>(MAX_DRAWN, TextWidth() + 8);
}

void ReceiveView::UpdateScrollBars() {
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(VisibleLines());
    v->setSingleStep(1);
    v->setRange(0, int(std::clamp<qsizetype>(text_.LineCount() - VisibleLines(), 0, INT_MAX)));
    if (!growing_) UpdateHorizontalRange();
}

// The horizontal bar counts bytes into each line. Its range lets the end of the longest line,
// and of every line in view, come to the right edge; the lines are measured from their ends,
// so a long line costs no more than a short one.
void ReceiveView::UpdateHorizontalRange() {
    qsizetype widest = 0;
    if (text_.Size() > 0) {
        const qsizetype longest = text_.LongestLine();
        const qsizetype end = text_.LineEnd(longest);
        if (longestFit_.line != longest || longestFit_.end != end || longestFit_.width != TextWidth())
            longestFit_ = {longest, end, FittingStart(longest), TextWidth()};
        widest = longestFit_.start;
        // A line with fewer bytes but wider characters can reach further.
        const qsizetype top = verticalScrollBar()->value();
        const qsizetype last = std::min(text_.LineCount(), top + VisibleLines() + 1);
        for (qsizetype line = top; line < last; ++line) {
            if (text_.LineEnd(line) - text_.LineStart(line) > widest) widest = std::max(widest, FittingStart(line));
        }
    }
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(VisibleColumns());
    h->setSingleStep(4);
    h->setRange(0, int(std::min<qsizetype>(widest, INT_MAX)));
}

qsizetype ReceiveView::FittingStart(qsizetype line, qsizetype end) const {
    const qsizetype begin = text_.LineStart(line);
    const qsizetype chars = DrawnChars();
    const qsizetype from = text_.CharStart(std::max(begin, end - 4 * chars));
    QString tail = text_.Text(from, end);
    ShowBlanks(tail);
    const QFontMetrics metrics = fontMetrics();
    const int width = TextWidth();
    qsizetype first = tail.size();
    int used = 0;
    while (first > 0 && tail.size() - first < chars) {
        qsizetype previous = first - 1;
        if (previous > 0 && tail[previous].isLowSurrogate() && tail[previous - 1].isHighSurrogate()) --previous;
        const int advance = first - previous == 1 ? metrics.horizontalAdvance(tail[previous])
                                                  : metrics.horizontalAdvance(tail.sliced(previous, 2));
        if (used + advance > width) break;
        used += advance;
        first = previous;
    }
    // Drawn as one string, the rest may kern a little wider than its characters one by one.
    for (int step = 0; step < 8 && first < tail.size() && metrics.horizontalAdvance(tail.sliced(first)) > width; ++step)
        first += CharLength(tail, first);
    return text_.AdvanceUnits(from, first) - begin;
}

template <typename Add>
void ReceiveView::Grow(Add add) {
    QScrollBar* v = verticalScrollBar();
    const bool following = v->value() == v->maximum();
    const qsizetype before = text_.Size();
    add();
    if (text_.Size() == before) return;
    growing_ = true;
    UpdateScrollBars();
    if (following) v->setValue(v->maximum());  // keep showing the newest lines while the user is at the end
    growing_ = false;
    ScheduleRepaint();
}

// The horizontal range is measured from the lines in view, so it is brought up to date when
// they are drawn: at once after a quiet spell, else when the pause ends.
void ReceiveView::ScheduleRepaint() {
    if (paintPause_.isActive()) {
        setUpdatesEnabled(false);  // until the pause ends
        return;
    }
    UpdateHorizontalRange();
    viewport()->update();
    AnnounceInserted();
    paintPause_.start();
}

// Told as the box is drawn, so that a flood gives no more events than repaints.
void ReceiveView::AnnounceInserted() {
    const qsizetype units = std::min<qsizetype>(text_.Units(), INT_MAX);
    if (units <= announced_) return;
    if (events_->Listening()) {
        const qsizetype from = std::max(announced_, units - MAX_ANNOUNCED);
        QAccessibleTextInsertEvent event(this, int(from), ShowNuls(text_.TextOfUnits(from, units)));
        events_->Send(&event);
    }
    announced_ = units;
}

void ReceiveView::AnnounceSelection(qsizetype oldAnchor, qsizetype oldCursor) {
    if (!events_->Listening() || (anchor_ == oldAnchor && cursor_ == oldCursor)) return;
    if (cursor_ != oldCursor) {
        QAccessibleTextCursorEvent event(this, ReaderOffset(text_.UnitsAt(cursor_)));
        events_->Send(&event);
    }
    if (anchor_ != cursor_ || oldAnchor != oldCursor) {
        QAccessibleTextSelectionEvent event(this, ReaderOffset(text_.UnitsAt(std::min(anchor_, cursor_))),
                                            ReaderOffset(text_.UnitsAt(std::max(anchor_, cursor_))));
        events_->Send(&event);
    }
}

void ReceiveView::setAccessibilityEvents(AccessibilityEvents* events) {
    events_ = events ? events : &PlatformEvents();
}

void ReceiveView::appendReceived(const std::function<qint64(char*, qint64)>& read) {
    Grow([&] {
        // Each pass fills the room it is given or ends; the reader holds a bounded amount.
        for (int pass = 0; pass < 65536; ++pass) {
            const std::span<char> room = text_.Room();
            const qint64 got = read(room.data(), qint64(room.size()));
            if (got <= 0) break;
            text_.Received(got);
            if (got < qint64(room.size())) break;
        }
    });
}

void ReceiveView::appendBytes(QByteArrayView bytes) {
    Grow([&] { text_.AppendBytes(bytes); });
}

void ReceiveView::appendText(QStringView text) {
    QStringEncoder encoder(text_.Encoding());
    const QByteArray bytes = encoder.encode(text);
    appendBytes(bytes);
}

void ReceiveView::finishStream() {
    Grow([&] { text_.FinishStream(); });
}

void ReceiveView::restartStream() {
    text_.RestartStream();
}

void ReceiveView::clear() {
    // A reader is told that what it knew of is gone; what it was never told of goes unsaid.
    const bool tell = announced_ > 0 && events_->Listening();
    const QString removed = tell ? ShowNuls(text_.TextOfUnits(0, std::min(announced_, MAX_ANNOUNCED))) : QString();
    text_.Clear();
    announced_ = 0;
    if (tell) {
        QAccessibleTextRemoveEvent event(this, 0, removed);
        events_->Send(&event);
    }
    anchor_ = cursor_ = 0;
    longestFit_ = {};
    paintPause_.stop();  // what comes next is drawn at once
    setUpdatesEnabled(true);
    UpdateScrollBars();
    viewport()->update();
}

QString ReceiveView::selectedText() const {
    return text_.Text(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void ReceiveView::selectAll() {
    setSelection(0, text_.Size());
}

void ReceiveView::setSelection(qsizetype anchor, qsizetype cursor) {
    const qsizetype oldAnchor = anchor_, oldCursor = cursor_;
    anchor_ = text_.CharStart(std::clamp<qsizetype>(anchor, 0, text_.Size()));
    cursor_ = text_.CharStart(std::clamp<qsizetype>(cursor, 0, text_.Size()));
    viewport()->update();
    AnnounceSelection(oldAnchor, oldCursor);
}

void ReceiveView::ensureVisible(qsizetype offset) {
    offset = text_.CharStart(std::clamp<qsizetype>(offset, 0, text_.Size()));
    const qsizetype line = text_.LineOf(offset);
    QScrollBar* v = verticalScrollBar();
    if (line < v->value())
        v->setValue(int(std::min<qsizetype>(line, INT_MAX)));
    else if (line >= v->value() + VisibleLines())
        v->setValue(int(std::min<qsizetype>(line - VisibleLines() + 1, INT_MAX)));
    QScrollBar* h = horizontalScrollBar();
    const qsizetype column = offset - text_.LineStart(line);
    if (column < h->value()) {
        h->setValue(int(std::min<qsizetype>(column, INT_MAX)));
        return;
    }
    const QRect shown = characterRect(offset);
    if (shown.isEmpty() || shown.right() > viewport()->width() - MARGIN) {
        const qsizetype end = std::min(text_.CharEnd(offset), text_.LineEnd(line));
        h->setValue(int(std::min<qsizetype>(FittingStart(line, std::max(end, offset)), INT_MAX)));
    }
}

void ReceiveView::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

ReceiveView::Part ReceiveView::VisiblePart(qsizetype line) const {
    const qsizetype begin = text_.LineStart(line);
    const qsizetype end = text_.LineEnd(line);
    const qsizetype from = text_.CharStart(std::min(begin + horizontalScrollBar()->value(), end));
    const qsizetype chars = DrawnChars();
    QString text = text_.Text(from, text_.CharStart(std::min(end, from + 4 * chars)));
    if (text.size() > chars) text.truncate(text[chars - 1].isHighSurrogate() ? chars - 1 : chars);
    ShowBlanks(text);
    return {text, from, text_.AdvanceUnits(from, text.size())};
}

qsizetype ReceiveView::IndexAt(const Part& part, qsizetype offset) const {
    return text_.UnitsBetween(part.start, std::clamp(offset, part.start, part.end));
}

QRect ReceiveView::characterRect(qsizetype offset) const {
    if (offset < 0 || offset > text_.Size()) return QRect();
    const qsizetype line = text_.LineOf(offset);
    const qsizetype top = verticalScrollBar()->value();
    if (line < top || line > top + VisibleLines()) return QRect();
    const Part part = VisiblePart(line);
    const qsizetype index = IndexAt(part, offset);
    if (offset < part.start || (index == part.text.size() && offset < text_.LineEnd(line)))
        return QRect();  // left or right of what is drawn
    const QFontMetrics metrics = fontMetrics();
    const int x = MARGIN + metrics.horizontalAdvance(part.text.left(index));
    const int width = index < part.text.size()
                          ? metrics.horizontalAdvance(part.text.sliced(index, CharLength(part.text, index)))
                          : 1;  // the end of the line
    return QRect(x, int(line - top) * LineHeight(), width, LineHeight());
}

void ReceiveView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = LineHeight();
    const int ascent = metrics.ascent();
    const qsizetype top = verticalScrollBar()->value();
    const qsizetype last = std::min(text_.LineCount(), top + VisibleLines() + 1);
    const qsizetype selFrom = std::min(anchor_, cursor_);
    const qsizetype selTo = std::max(anchor_, cursor_);
    const QPalette& pal = palette();
    for (qsizetype line = top; line < last; ++line) {
        const Part part = VisiblePart(line);
        const QString& text = part.text;
        const int y = int(line - top) * height;
        const qsizetype a = IndexAt(part, selFrom);
        const qsizetype b = IndexAt(part, selTo);
        const int xa = MARGIN + metrics.horizontalAdvance(text.left(a));
        const int xb = xa + metrics.horizontalAdvance(text.mid(a, b - a));
        if (a < b) painter.fillRect(QRect(xa, y, xb - xa, height), pal.brush(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(MARGIN, y + ascent, text.left(a));
        painter.setPen(pal.color(a < b ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(xa, y + ascent, text.mid(a, b - a));
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(xb, y + ascent, text.mid(b));
    }
    if (hasFocus()) {
        const QRect caret = characterRect(cursor_);
        if (!caret.isEmpty())
            painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), pal.brush(QPalette::Text));
    }
}

void ReceiveView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void ReceiveView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        longestFit_ = {};
        UpdateScrollBars();
    }
}

qsizetype ReceiveView::ColumnAt(const Part& part, int x, bool nearest) const {
    // Measured as the part is drawn, as one string: its characters one by one may add up otherwise.
    const QFontMetrics metrics = fontMetrics();
    std::vector<qsizetype> starts;  // of the characters, then the end
    for (qsizetype i = 0; i < part.text.size(); i += CharLength(part.text, i)) starts.push_back(i);
    starts.push_back(part.text.size());
    const auto edge = [&](std::size_t k) { return MARGIN + metrics.horizontalAdvance(part.text, int(starts[k])); };
    // The first character whose right edge, or middle, lies right of x.
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int right = edge(middle + 1);
        if ((nearest ? (edge(middle) + right) / 2 : right) > x)
            high = middle;
        else
            low = middle + 1;
    }
    return starts[low];
}

qsizetype ReceiveView::OffsetAt(QPoint point) const {
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + point.y() / LineHeight(), 0, text_.LineCount() - 1);
    const Part part = VisiblePart(line);
    return text_.AdvanceUnits(part.start, ColumnAt(part, point.x(), true));
}

qsizetype ReceiveView::charAt(QPoint point) const {
    if (!viewport()->rect().contains(point)) return -1;
    const qsizetype line = verticalScrollBar()->value() + point.y() / LineHeight();
    if (line >= text_.LineCount()) return -1;
    const Part part = VisiblePart(line);
    const qsizetype column = ColumnAt(part, point.x(), false);
    if (column >= part.text.size()) return -1;  // right of what is drawn
    return text_.AdvanceUnits(part.start, column);
}

void ReceiveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const qsizetype at = OffsetAt(event->position().toPoint());
    setSelection(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void ReceiveView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    setSelection(anchor_, OffsetAt(event->position().toPoint()));
}

// Where a key moves the caret, as in a read-only text box; -1 for other keys. Up and Down keep
// the column in characters.
qsizetype ReceiveView::CaretTarget(const QKeyEvent* event) const {
    const qsizetype line = text_.LineOf(cursor_);
    const bool control = event->modifiers() & Qt::ControlModifier;
    const auto sameColumn = [&](qsizetype target) {
        target = std::clamp<qsizetype>(target, 0, text_.LineCount() - 1);
        const qsizetype column = text_.UnitsBetween(text_.LineStart(line), cursor_);
        return std::min(text_.AdvanceUnits(text_.LineStart(target), column), text_.LineEnd(target));
    };
    switch (event->key()) {
        case Qt::Key_Left:
            if (cursor_ == 0) return 0;
            if (cursor_ == text_.LineStart(line)) return text_.LineEnd(line - 1);  // over the line end, CR LF at once
            return text_.CharStart(cursor_ - 1);
        case Qt::Key_Right:
            if (cursor_ >= text_.LineEnd(line))
                return line + 1 < text_.LineCount() ? text_.LineStart(line + 1) : cursor_;
            return text_.CharEnd(cursor_);
        case Qt::Key_Up: return sameColumn(line - 1);
        case Qt::Key_Down: return sameColumn(line + 1);
        case Qt::Key_PageUp: return sameColumn(line - VisibleLines());
        case Qt::Key_PageDown: return sameColumn(line + VisibleLines());
        case Qt::Key_Home: return control ? 0 : text_.LineStart(line);
        case Qt::Key_End: return control ? text_.Size() : text_.LineEnd(line);
        default: return -1;
    }
}

void ReceiveView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (const qsizetype target = CaretTarget(event); target >= 0) {
        // Scrolled first, so that a reader told of the caret finds it in view.
        ensureVisible(target);
        setSelection(event->modifiers() & Qt::ShiftModifier ? anchor_ : target, target);
    } else {
        QAbstractScrollArea::keyPressEvent(event);  // the box takes no typing
        return;
    }
    event->accept();
}

void ReceiveView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();  // the caret shows while the box has the focus
}

void ReceiveView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

std::unique_ptr<QMenu> ReceiveView::createContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    QAction* copyAction =
        menu->addAction(EditMenuText("&Copy", "コピー(&C)", QKeySequence::Copy), this, &ReceiveView::copy);
    copyAction->setEnabled(anchor_ != cursor_);
    menu->addAction(EditMenuText("Select All", "すべて選択(&A)", QKeySequence::SelectAll), this,
                    &ReceiveView::selectAll);
    return menu;
}

void ReceiveView::contextMenuEvent(QContextMenuEvent* event) {
    createContextMenu()->exec(event->globalPos());
}

}  // namespace kelpra
