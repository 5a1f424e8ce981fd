/*
 * Gives screen readers a text interface onto the receive box, turning the int UTF-16 unit offsets
 * that Qt's accessibility uses into the byte offsets the view and ReceiveText use, and back.
 * InstallFactory registers a factory that builds one of these for a ReceiveView widget when Qt
 * asks. Reads go to ReceiveText by unit range, while selection and caret moves go back through the
 * view's setSelection and ensureVisible. Character, word and sentence searches run
 * QTextBoundaryFinder on a slice of at most BOUNDARY_REACH units on each side of the offset. Lines
 * come from ReadingLine, which cuts very long lines into pieces a reader can take.
 */
#include "receive_view_accessible.hpp"

#include "receive_text.hpp"
#include "receive_view.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace kelpra {

namespace {

// True only where the finder stands at the start or end of an item, not at any boundary between
// two non-items such as spaces.
bool AtItemEdge(const QTextBoundaryFinder& finder) {
    return finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The searches of Qt's own text interface, which here runs on a piece of the text; where Qt 6.4's
// would run off either end of it and never return, these stop there.
void BackToEdge(QTextBoundaryFinder& finder) {
    // Steps back to an edge at or before the position; toPreviousBoundary gives -1 once it passes
    // the start, so the loop stops there and the finder is put back at 0.
    while (!AtItemEdge(finder) && finder.toPreviousBoundary() > 0) {}
    if (finder.position() < 0) finder.toStart();
}

// Unlike BackToEdge, it always moves at least one boundary first, so from an edge it reaches the
// edge before it.
void BackToPreviousEdge(QTextBoundaryFinder& finder) {
    while (finder.toPreviousBoundary() > 0 && !AtItemEdge(finder)) {}
    if (finder.position() < 0) finder.toStart();
}

// A boundary at or past size, or none at all, leaves the finder at the end of the text, so a
// search never goes beyond it.
void OnToNextEdge(QTextBoundaryFinder& finder, qsizetype size) {
    for (;;) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next >= size) {
            finder.toEnd();
            return;
        }
        if (AtItemEdge(finder)) return;
    }
}

// The character, word or sentence at, before (where < 0) or after (where > 0) offset in text.
std::pair<qsizetype, qsizetype> ItemAround(const QString& text, qsizetype offset,
                                           QTextBoundaryFinder::BoundaryType type, int where) {
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    qsizetype start = -1, end = -1;
    if (where < 0) {
        // Nothing comes before the start of the text, just as nothing comes after its end below.
        if (offset <= 0) return {-1, -1};
        BackToEdge(finder);
        end = finder.position();
        BackToPreviousEdge(finder);
        start = finder.position();
    } else if (where > 0) {
        if (offset >= text.size()) return {-1, -1};
        OnToNextEdge(finder, text.size());
        start = finder.position();
        OnToNextEdge(finder, text.size());
        end = finder.position();
        // Equal ends mean no item follows the one at the offset.
        if (start == end) return {-1, -1};
    } else {
        // The item holding the offset runs from the edge at or before it to the next edge.
        BackToEdge(finder);
        start = finder.position();
        OnToNextEdge(finder, text.size());
        end = finder.position();
    }
    return {start, end};
}

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Any other class or a non-widget gets null, which leaves the object to Qt's other factories.
    if (className == QLatin1StringView(ReceiveView::staticMetaObject.className()) && object && object->isWidgetType())
        return new ReceiveViewAccessible(static_cast<ReceiveView*>(object));
    return nullptr;
}

}  // namespace

// The role is editable text, but state() marks it read-only, which is how Qt describes a read-only
// text box.
ReceiveViewAccessible::ReceiveViewAccessible(ReceiveView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

void ReceiveViewAccessible::InstallFactory() {
    QAccessible::installFactory(Factory);
}

ReceiveView* ReceiveViewAccessible::View() const {
    return static_cast<ReceiveView*>(widget());
}

const ReceiveText& ReceiveViewAccessible::Received() const {
    return View()->receivedText();
}

void* ReceiveViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The text interface is this object itself, so Qt's text queries land on the methods below.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString ReceiveViewAccessible::text(QAccessible::Text type) const {
    // The text goes through the text interface, by range: as one value it could be gigabytes.
    if (type == QAccessible::Value) return QString();
    return QAccessibleWidget::text(type);
}

QAccessible::State ReceiveViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

qsizetype ReceiveViewAccessible::ByteOffset(int unit) const {
    return Received().OffsetOfUnit(unit);
}

int ReceiveViewAccessible::UnitOffset(qsizetype byte) const {
    // Offsets past INT_MAX are pinned there, as Qt's offsets are int.
    return int(std::min<qsizetype>(Received().UnitsAt(byte), INT_MAX));
}

int ReceiveViewAccessible::characterCount() const {
    // Offsets are int: a reader reaches the first 2^31 - 1 units of a bigger box.
    return int(std::min<qsizetype>(Received().Units(), INT_MAX));
}

QString ReceiveViewAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    // Out-of-range requests are clamped rather than refused, and the end is never put before the
    // start, so the result can only be empty or shorter.
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = std::clamp(endOffset, startOffset, count);
    return ShowNuls(Received().TextOfUnits(startOffset, endOffset));
}

void ReceiveViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const ReceiveView* view = View();
    // There is only ever selection 0, and an anchor equal to the cursor means no selection, which
    // is reported as 0 to 0.
    if (selectionIndex != 0 || view->selectionAnchor() == view->cursorOffset()) return;
    *startOffset = UnitOffset(std::min(view->selectionAnchor(), view->cursorOffset()));
    *endOffset = UnitOffset(std::max(view->selectionAnchor(), view->cursorOffset()));
}

int ReceiveViewAccessible::selectionCount() const {
    return View()->selectionAnchor() != View()->cursorOffset() ? 1 : 0;
}

void ReceiveViewAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);  // the box has one selection
}

void ReceiveViewAccessible::removeSelection(int selectionIndex) {
    // Collapsing onto the cursor keeps the caret where it was.
    if (selectionIndex == 0) View()->setSelection(View()->cursorOffset(), View()->cursorOffset());
}

void ReceiveViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const int count = characterCount();
    // The start becomes the anchor and the end the cursor, so the caret lands at endOffset.
    View()->setSelection(ByteOffset(std::clamp(startOffset, 0, count)), ByteOffset(std::clamp(endOffset, 0, count)));
}

int ReceiveViewAccessible::cursorPosition() const {
    return UnitOffset(View()->cursorOffset());
}

void ReceiveViewAccessible::setCursorPosition(int position) {
    // Moving the caret drops any selection and scrolls the caret into view.
    const qsizetype offset = ByteOffset(std::clamp(position, 0, characterCount()));
    View()->setSelection(offset, offset);
    View()->ensureVisible(offset);
}

QRect ReceiveViewAccessible::characterRect(int offset) const {
    // An offset equal to the count names the place after the last character, so it is allowed.
    if (offset < 0 || offset > characterCount()) return QRect();
    const QRect r = View()->characterRect(ByteOffset(offset));
    if (r.isEmpty()) return QRect();
    // The view answers in viewport coordinates, and Qt wants screen coordinates.
    return QRect(View()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int ReceiveViewAccessible::offsetAtPoint(const QPoint& point) const {
    const qsizetype byte = View()->charAt(View()->viewport()->mapFromGlobal(point));
    // -1 when no character is drawn at the point.
    return byte < 0 ? -1 : UnitOffset(byte);
}

void ReceiveViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
    const int count = characterCount();
    View()->ensureVisible(ByteOffset(std::clamp(endIndex, 0, count)));
    View()->ensureVisible(ByteOffset(std::clamp(startIndex, 0, count)));  // the start wins
}

QString ReceiveViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;  // plain text: no attributes, as Qt's own line edit says it
    return QString();
}

QString ReceiveViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                int* startOffset, int* endOffset) const {
    return Around(offset, boundaryType, -1, startOffset, endOffset);
}

QString ReceiveViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const {
    return Around(offset, boundaryType, 1, startOffset, endOffset);
}

QString ReceiveViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
    return Around(offset, boundaryType, 0, startOffset, endOffset);
}

QString ReceiveViewAccessible::Around(int offset, QAccessible::TextBoundaryType boundaryType, int where,
                                      int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    const int count = characterCount();
    if (offset == -1) offset = count;  // Qt's way of naming the end
    if (offset < 0 || offset > count) return QString();
    switch (boundaryType) {
        case QAccessible::LineBoundary:
        // Paragraphs are read as lines, since the received text has only line breaks to mark them.
        case QAccessible::ParagraphBoundary: return Line(offset, where, startOffset, endOffset);
        case QAccessible::NoBoundary:
            if (where != 0) return QString();  // nothing comes before or after the whole text
            *startOffset = 0;
            *endOffset = count;
            return text(0, count);
        default: break;
    }
    // Characters, words and sentences: the library's own rules, on the text around the offset.
    if (where == 0 && offset == count) return QString();  // nothing is at the end
    // Only a slice around the offset is searched, so the cost does not grow with the box; an item
    // longer than the reach is cut at the slice's edge.
    const int from = std::max(0, offset - BOUNDARY_REACH);
    const int to = int(std::min<qsizetype>(count, qsizetype(offset) + BOUNDARY_REACH));
    const QString piece = text(from, to);
    const QTextBoundaryFinder::BoundaryType type =
        boundaryType == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                    : QTextBoundaryFinder::Sentence;
    // The finder works in the slice's own offsets, and the results are shifted back by from.
    const auto [start, end] = ItemAround(piece, offset - from, type, where);
    if (start < 0 || start == end) return QString();
    *startOffset = from + int(start);
    *endOffset = from + int(end);
    return piece.sliced(start, end - start);
}

// Gives the byte range a reader hears as one line, its line feed included. A line longer than
// MAX_READ_LINE is cut into pieces that start at each multiple of MAX_READ_LINE from its start.
std::pair<qsizetype, qsizetype> ReceiveViewAccessible::ReadingLine(qsizetype byte) const {
    const ReceiveText& t = Received();
    const qsizetype line = t.LineOf(byte);
    const qsizetype begin = t.LineStart(line);
    const qsizetype end = line + 1 < t.LineCount() ? t.LineStart(line + 1) : t.Size();  // the line end included
    if (end - begin <= MAX_READ_LINE) return {begin, end};
    const auto pieceStart = [&](qsizetype piece) {
        const qsizetype at = begin + piece * MAX_READ_LINE;
        // CharStart keeps a piece from starting inside a multi-byte character, and the last
        // boundary is clamped to the line's end.
        return piece == 0 ? begin : at >= end ? end : t.CharStart(at);
    };
    // The end of the text is read as the piece that ends there, the one holding its last character:
    // a reader with the caret where new data arrives hears what came last, as on a short line.
    if (byte >= end) byte = t.CharStart(end - 1);
    qsizetype piece = (byte - begin) / MAX_READ_LINE;
    // With M as MAX_READ_LINE, take a byte at begin + 3M - 1 inside a character that starts at
    // begin + 3M - 2. The division gives piece 2, but pieceStart(3) is begin + 3M - 2, which is
    // not above the byte, so the byte is in piece 3.
    if (byte >= pieceStart(piece + 1)) ++piece;  // the character that a piece boundary falls into
    return {pieceStart(piece), pieceStart(piece + 1)};
}

QString ReceiveViewAccessible::Line(int offset, int where, int* startOffset, int* endOffset) const {
    const ReceiveText& t = Received();
    auto [begin, end] = ReadingLine(ByteOffset(offset));
    if (where < 0) {
        // The first line has no line before it.
        if (begin == 0) return QString();
        // The line before holds the character just before this line's start.
        std::tie(begin, end) = ReadingLine(t.CharStart(begin - 1));
    } else if (where > 0) {
        // After a last line that ends with a line feed comes the empty line behind it.
        const bool endsWithLineFeed = t.LineCount() > 1 && t.LineStart(t.LineCount() - 1) == t.Size();
        // After the end of the text comes no line, except the empty one behind a final line feed
        // when the caret is on the last line that holds text.
        if (end == t.Size() && !(endsWithLineFeed && begin < end)) return QString();
        // The next line begins where this one ends, line feed included.
        std::tie(begin, end) = ReadingLine(end);
    }
    *startOffset = UnitOffset(begin);
    *endOffset = UnitOffset(end);
    return ShowNuls(t.Text(begin, end));
}

}  // namespace kelpra
