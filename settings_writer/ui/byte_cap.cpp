/*
 * Caps a line edit's text at a byte count in the narrow encoding. ApplyByteCap compares the last
 * accepted text with the edited text, finds the changed run and trims the inserted part until the
 * result fits. ByteCapValidator runs it on every validation and remembers the result as the next
 * baseline. SetByteCap installs or updates the validator, and SetTextUncapped sets text past it
 * while resetting that baseline.
 */
#include "byte_cap.hpp"

#include <QLineEdit>

#include <algorithm>

namespace zirkconf::ui {

qsizetype NarrowLength(const QString& text) {
    return text.toLocal8Bit().size();
}

CappedEdit ApplyByteCap(const QString& before, const QString& after, int cursor, qsizetype maxBytes) {
    // Example, maxBytes 4, before "ab", after "abXYZ": prefix 2, suffix 0, inserted "XYZ"; "abXYZ"
    // is 5 bytes, so it is cut to "XY", "abXY" fits, and the cursor goes to 2 + 2 = 4.
    if (NarrowLength(after) <= maxBytes) return CappedEdit{after, cursor};
    // The change replaced before[prefix, before.size() - suffix) by after[prefix, after.size() - suffix).
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    // Bounded by shorter - prefix so the common end never overlaps the common start in the shorter
    // string.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    QString inserted = after.mid(prefix, after.size() - prefix - suffix);
    const QString head = after.left(prefix);
    const QString tail = after.right(suffix);
    while (!inserted.isEmpty() && NarrowLength(head + inserted + tail) > maxBytes) {
        qsizetype cut = inserted.size() - 1;
        // A surrogate pair is dropped whole, so no lone high surrogate is left at the end of the
        // kept text.
        if (cut > 0 && inserted[cut].isLowSurrogate() && inserted[cut - 1].isHighSurrogate()) --cut;
        inserted.truncate(cut);
    }
    const QString kept = head + inserted + tail;
    if (inserted.isEmpty() && NarrowLength(kept) > maxBytes && kept.size() > before.size()) {
        return CappedEdit{before, static_cast<int>(std::min<qsizetype>(cursor, before.size()))};
    }
    return CappedEdit{kept, static_cast<int>(prefix + inserted.size())};
}

ByteCapValidator::ByteCapValidator(qsizetype maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

// Always Acceptable, since the input has already been trimmed to fit; accepted_ is mutable because
// validate is const.
QValidator::State ByteCapValidator::validate(QString& input, int& pos) const {
    const CappedEdit result = ApplyByteCap(accepted_, input, pos, maxBytes_);
    input = result.text;
    pos = result.cursor;
    accepted_ = input;
    return Acceptable;
}

void SetByteCap(QLineEdit* edit, qsizetype maxBytes) {
    // Only a direct-child cap is reused, so a second call updates it rather than stacking
    // validators; Reset makes the current text the baseline for the next edit's comparison.
    auto* validator = edit->findChild<ByteCapValidator*>(QString(), Qt::FindDirectChildrenOnly);
    if (validator != nullptr) {
        validator->SetMaxBytes(maxBytes);
        validator->Reset(edit->text());
        return;
    }
    auto* created = new ByteCapValidator(maxBytes, edit);
    created->Reset(edit->text());
    edit->setValidator(created);
}

void SetTextUncapped(QLineEdit* edit, const QString& text) {
    const QValidator* validator = edit->validator();
    // The validator is detached while setText runs so the text is not trimmed; afterwards a cap's
    // baseline is moved to the new text.
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(validator);
    if (auto* cap = qobject_cast<const ByteCapValidator*>(validator)) cap->Reset(text);
}

}  // namespace zirkconf::ui
