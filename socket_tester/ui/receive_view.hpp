// The read-only receive box. It draws only the lines and columns in view, so a box of many
// megabytes, or one line of a megabyte, costs no more to append to or to repaint than a small one.
// The keys move a caret through it as in a read-only text box (Shift selects), which a screen
// reader follows.
#pragma once

#include "receive_text.hpp"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <memory>

class QAccessibleEvent;
class QMenu;

namespace kelpra {

// Where the receive box's accessibility events go: Qt's bridge to screen readers, or a test's recorder.
class AccessibilityEvents {
public:
    virtual ~AccessibilityEvents() = default;
    // Whether anyone listens: the events are built only then.
    virtual bool Listening() const = 0;
    virtual void Send(QAccessibleEvent* event) = 0;
};

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Received bytes are read in `encoding`: the system's (the locale's, or Windows' ANSI code page).
    explicit ReceiveView(QWidget* parent = nullptr, QStringConverter::Encoding encoding = QStringConverter::System);

    // Takes all that a reader hands over, straight into the box: read(into, max) returns how
    // many bytes it wrote there, and fewer than max once it has no more.
    void appendReceived(const std::function<qint64(char* into, qint64 max)>& read);
    void appendBytes(QByteArrayView bytes);
    // Text as if it had arrived in the locale's encoding.
    void appendText(QStringView text);
    // The stream has ended, or a new one begins (see ReceiveText).
    void finishStream();
    void restartStream();
    void clear();

    // Everything received since the box was last emptied.
    QString toPlainText() const { return text_.Text(); }
    qsizetype lineCount() const { return text_.LineCount(); }
    // Bytes received into the box since it was last emptied.
    qsizetype byteCount() const { return text_.Size(); }
    // Memory the box's text and its indexes take.
    qsizetype heldBytes() const { return text_.HeldBytes(); }
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // The box's own menu (copy, select all), in the words of the window's other boxes.
    std::unique_ptr<QMenu> createContextMenu();
    // Where the character at a byte offset of the text is drawn, in viewport coordinates;
    // empty when it is out of view.
    QRect characterRect(qsizetype offset) const;
    // The byte offset of the character drawn at a point of the viewport, or -1.
    qsizetype charAt(QPoint point) const;

    // For the box's accessible: the text, the selection as byte offsets (the caret is at the
    // cursor), and moving them.
    const ReceiveText& receivedText() const { return text_; }
    qsizetype selectionAnchor() const { return anchor_; }
    qsizetype cursorOffset() const { return cursor_; }
    void setSelection(qsizetype anchor, qsizetype cursor);
    // Scrolls so that the character at a byte offset comes into view.
    void ensureVisible(qsizetype offset);
    // Where the accessibility events go; Qt's bridge unless told (the box does not own it).
    void setAccessibilityEvents(AccessibilityEvents* events);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // What is drawn of a line: its text from the first shown column on, and where that starts and ends.
    struct Part {
        QString text;
        qsizetype start;
        qsizetype end;
    };

    template <typename Add>
    void Grow(Add add);
    int LineHeight() const;
    int VisibleLines() const;
    int VisibleColumns() const;
    int TextWidth() const;
    qsizetype DrawnChars() const;
    void ScheduleRepaint();
    void UpdateScrollBars();
    void UpdateHorizontalRange();
    // Bytes into the line of the first character from which the line up to `end` fits the width.
    qsizetype FittingStart(qsizetype line, qsizetype end) const;
    qsizetype FittingStart(qsizetype line) const { return FittingStart(line, text_.LineEnd(line)); }
    Part VisiblePart(qsizetype line) const;
    // The index in the part's text of the character at a text offset (clamped to the part).
    qsizetype IndexAt(const Part& part, qsizetype offset) const;
    // The character boundary nearest to a point of the viewport, on the line at its height.
    qsizetype OffsetAt(QPoint point) const;
    // The column of the line's part at x: the boundary nearest to it, or the character under it.
    qsizetype ColumnAt(const Part& part, int x, bool nearest) const;
    qsizetype CaretTarget(const QKeyEvent* event) const;
    // A reader is told what arrived since it was last told, and what the box no longer holds.
    void AnnounceInserted();
    void AnnounceSelection(qsizetype oldAnchor, qsizetype oldCursor);

    ReceiveText text_;
    qsizetype anchor_ = 0;  // selection, as byte offsets into the text
    qsizetype cursor_ = 0;
    AccessibilityEvents* events_;
    qsizetype announced_ = 0;  // UTF-16 units of the text that a reader has been told of
    bool growing_ = false;     // the horizontal range waits for the lines that growing brings into view
    QTimer paintPause_;        // while it runs, what arrives is drawn when it ends
    // FittingStart of the longest line, kept until that line, the width or the font changes.
    struct LongestFit {
        qsizetype line = -1;
        qsizetype end = -1;
        qsizetype start = 0;
        int width = -1;
    };
    LongestFit longestFit_;
};

}  // namespace kelpra
