// A length cap for a line edit counted in bytes of the narrow encoding, the way the settings record
// counts them (a double-byte or multi-byte character takes its full width). Typing a character
// that does not fit is refused; a paste inserts as much of its text as fits. Text set by the
// program (SetTextUncapped) is taken whole, as the cap only guards typing and pasting.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace zirkconf::ui {

// Bytes of text in the program's narrow encoding.
qsizetype NarrowLength(const QString& text);

// Pure core of the cap: given the accepted text before the change and the text after it,
// returns the text to keep and its cursor position. The inserted run is cut from its end until
// the result fits; a change that inserts nothing is always kept.
struct CappedEdit {
    QString text;
    int cursor;
};
CappedEdit ApplyByteCap(const QString& before, const QString& after, int cursor, qsizetype maxBytes);

class ByteCapValidator : public QValidator {
    Q_OBJECT

public:
    ByteCapValidator(qsizetype maxBytes, QObject* parent);

    State validate(QString& input, int& pos) const override;

    void SetMaxBytes(qsizetype maxBytes) { maxBytes_ = maxBytes; }
    // The text the edit holds now, for the next comparison.
    void Reset(const QString& text) const { accepted_ = text; }

private:
    qsizetype maxBytes_;
    mutable QString accepted_;
};

// Installs (or re-applies) a byte cap on the edit.
void SetByteCap(QLineEdit* edit, qsizetype maxBytes);
// Sets text bypassing the cap.
void SetTextUncapped(QLineEdit* edit, const QString& text);

}  // namespace zirkconf::ui
