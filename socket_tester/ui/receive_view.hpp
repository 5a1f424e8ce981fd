// The read-only receive box. It draws only the lines and columns in view, so a box of many
// megabytes, or one line of a megabyte, costs no more to append to or to repaint than a small one.
#pragma once

#include "receive_text.hpp"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>

namespace kelpra {

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReceiveView(QWidget* parent = nullptr);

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
    // Where the character at a byte offset of the text is drawn, in viewport coordinates;
    // empty when it is out of view.
    QRect characterRect(qsizetype offset) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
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
    qsizetype FittingStart(qsizetype line) const;
    Part VisiblePart(qsizetype line) const;
    // The index in the part's text of the character at a text offset (clamped to the part).
    qsizetype IndexAt(const Part& part, qsizetype offset) const;
    qsizetype OffsetAt(QPoint point) const;

    ReceiveText text_;
    qsizetype anchor_ = 0;  // selection, as byte offsets into the text
    qsizetype cursor_ = 0;
    bool growing_ = false;  // the horizontal range waits for the lines that growing brings into view
    QTimer paintPause_;     // while it runs, what arrives is drawn when it ends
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
