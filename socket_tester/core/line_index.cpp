/*
 * Keeps the count of lines, the last line start and a sparse list of marks; push_back adds a mark
 * only every MARK_SPACING bytes, and the lookups binary-search those marks.
 */
#include "line_index.hpp"

#include <algorithm>

namespace kelpra {

LineIndex::LineIndex() {
    reset();
}

void LineIndex::push_back(qsizetype start) {
    // lines_ is still the new line's index here: with the last mark at 0, a line starting at 1024
    // is kept as {lines_, 1024}.
    if (start - marks_.back().offset >= MARK_SPACING) marks_.push_back({lines_, start});
    ++lines_;
    back_ = start;
}

LineIndex::Mark LineIndex::AtOrBeforeLine(qsizetype line) const {
    // The first mark {0, 0} is the answer whenever no mark is found.
    return marks_[std::max<qsizetype>(0, marks_.LastNotAfter([line](const Mark& m) { return m.line > line; }))];
}

LineIndex::Mark LineIndex::AtOrBeforeOffset(qsizetype offset) const {
    return marks_[std::max<qsizetype>(0, marks_.LastNotAfter([offset](const Mark& m) { return m.offset > offset; }))];
}

void LineIndex::reset() {
    marks_.clear();
    marks_.push_back({0, 0});
    lines_ = 1;
    back_ = 0;
}

}  // namespace kelpra
