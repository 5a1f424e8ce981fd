// The read-only receive box. It draws only the lines and columns in view, so a box of many
// megabytes, or one line of a megabyte, costs no more to append to or to repaint than a small one.
#pragma once

#include "receive_text.h"

#include <QAbstractScrollArea>

namespace kelpra {

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReceiveView(QWidget *parent = nullptr);

    void appendText(QStringView text);
    void appendBytes(StreamDecoder &decoder, QByteArrayView bytes);
    void clear();
    QString toPlainText() const { return m_text.Text(); }
    qsizetype lineCount() const { return m_text.LineCount(); }
    qsizetype length() const { return m_text.Text().size(); }
    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    template <typename Add> void Grow(Add add);
    int LineHeight() const;
    int VisibleLines() const;
    int VisibleColumns() const;
    void UpdateScrollBars();
    // The part of a line that can be in view from the first shown column on.
    QStringView VisiblePart(qsizetype line, qsizetype *firstColumn) const;
    qsizetype OffsetAt(QPoint point) const;

    ReceiveText m_text;
    qsizetype m_anchor = 0; // selection, as offsets into the text
    qsizetype m_cursor = 0;
};

} // namespace kelpra
