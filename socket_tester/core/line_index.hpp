// Where the lines of the receive box start. Only a few starts are kept: one at least MARK_SPACING
// bytes past the one kept before it. Any other line start lies less than MARK_SPACING bytes past
// the kept one before it, so a short scan of the text finds it, and a flood of empty lines costs
// next to nothing.
#pragma once

#include "mark_list.hpp"

#include <QtGlobal>

namespace kelpra {

class LineIndex {
public:
    static constexpr qsizetype MARK_SPACING = 1024;

    struct Mark {
        qsizetype line;
        qsizetype offset;
    };

    LineIndex();  // one line, starting at 0

    qsizetype size() const { return lines_; }
    // The start of the last line.
    qsizetype back() const { return back_; }
    // A new line starts at start, which is above back().
    void push_back(qsizetype start);
    // The kept start of the given line or of the nearest line before it.
    Mark AtOrBeforeLine(qsizetype line) const;
    // The last kept start that is not above offset.
    Mark AtOrBeforeOffset(qsizetype offset) const;
    // Back to one line at 0, with the memory given back.
    void reset();
    qsizetype HeldBytes() const { return marks_.HeldBytes(); }

private:
    MarkList<Mark> marks_;
    qsizetype lines_ = 1;
    qsizetype back_ = 0;
};

}  // namespace kelpra
