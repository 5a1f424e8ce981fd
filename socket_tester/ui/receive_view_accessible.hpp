// The receive box as a screen reader sees it: read-only multi-line text that it can count, read
// by range, character, word, sentence and line, select in and follow the caret of. Offsets are
// UTF-16 units, as Qt counts them, a byte that forms no character being one unit (U+FFFD). A NUL is read
// as the box draws it (ShowNuls). Every query costs what its range holds, however much the box holds.
#pragma once

#include <QAccessibleWidget>

namespace kelpra {

class ReceiveText;
class ReceiveView;

class ReceiveViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // A line longer than this many bytes is read in pieces of about this size, so that reading
    // the line at the caret never takes megabytes.
    static constexpr qsizetype MAX_READ_LINE = 4096;
    // Word, sentence and character boundaries are looked for this many units around the offset.
    static constexpr int BOUNDARY_REACH = 4096;

    explicit ReceiveViewAccessible(ReceiveView* view);

    // Makes Qt use this class for every ReceiveView.
    static void InstallFactory();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    ReceiveView* View() const;
    const ReceiveText& Received() const;
    qsizetype ByteOffset(int unit) const;
    int UnitOffset(qsizetype byte) const;
    // The line, or piece of a long line, that holds the character at a byte offset, as byte offsets.
    std::pair<qsizetype, qsizetype> ReadingLine(qsizetype byte) const;
    // where: -1 the one before, 0 the one at, 1 the one after.
    QString Line(int offset, int where, int* startOffset, int* endOffset) const;
    QString Around(int offset, QAccessible::TextBoundaryType boundaryType, int where, int* startOffset,
                   int* endOffset) const;
};

}  // namespace kelpra
