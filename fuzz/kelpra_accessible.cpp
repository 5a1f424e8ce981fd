// The receive box as a screen reader asks it, through Qt's accessibility: the input fills the box and then
// asks questions with any offsets. Every answer must be a piece of the box's text at the range it names, with
// each NUL as U+2400 SYMBOL FOR NULL (a string on the bus ends at a NUL), the count must be the text's length,
// the caret and selection stay within the text, and a character's rectangle lies where the text's lines are
// drawn: rows of one height from the line scrolled to, down the box, in the order of the text.
#include <QAccessible>
#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "check.hpp"
#include "receive_view.hpp"
#include "receive_view_accessible.hpp"

// Fontconfig, loaded through Qt, keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

namespace {

// The line of the text that holds a UTF-16 offset: the line feeds before it.
int LineOf(const QString& text, int offset) {
    return int(QStringView(text).first(offset).count(u'\n'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives as long as the process: libFuzzer ends it with exit(), when destroying Qt's state is no use.
    static int applicationArgc = *argc;
    static QApplication* application = new QApplication(applicationArgc, *argv);
    (void)application;
    kelpra::ReceiveViewAccessible::InstallFactory();
    QAccessible::setActive(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    kelpra::ReceiveView view;
    view.resize(in.ConsumeIntegralInRange(1, 400), in.ConsumeIntegralInRange(1, 300));
    // A hidden widget is told of its new size only when shown; the box never is, so it is told here, and its
    // viewport takes the size (else it keeps a hidden widget's 640 x 480).
    QResizeEvent resized(view.size(), QSize());
    QApplication::sendEvent(&view, &resized);
    for (int piece = 0; piece < 4 && in.remaining_bytes() > 0; ++piece) {
        const std::string bytes = in.ConsumeRandomLengthString(300);
        view.appendBytes(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (in.ConsumeBool()) view.finishStream();
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    FUZZ_CHECK(accessible != nullptr);
    QAccessibleTextInterface* reader = accessible->textInterface();
    FUZZ_CHECK(reader != nullptr);
    QString all = view.toPlainText();
    all.replace(QChar(u'\0'), QChar(u'\u2400'));  // one unit for one: the offsets stay
    const int count = int(all.size());
    FUZZ_CHECK(reader->characterCount() == count);

    static constexpr QAccessible::TextBoundaryType TYPES[] = {QAccessible::CharBoundary,      QAccessible::WordBoundary,
                                                              QAccessible::SentenceBoundary,  QAccessible::LineBoundary,
                                                              QAccessible::ParagraphBoundary, QAccessible::NoBoundary};
    int rowHeight = 0;       // of every rectangle, once one is known
    int lineStartLeft = -1;  // of a line's first character while nothing is scrolled sideways
    for (int question = 0; question < 16 && in.remaining_bytes() > 0; ++question) {
        // Offsets from a little before the start to a little past the end, in a layout that does not
        // depend on the text's size.
        const int a = in.ConsumeIntegral<std::uint16_t>() % (count + 7) - 3;
        const int b = in.ConsumeIntegral<std::uint16_t>() % (count + 7) - 3;
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0: {
                const QString got = reader->text(a, b);
                if (a >= 0 && b <= count && a <= b) FUZZ_CHECK(got == all.mid(a, b - a));
                FUZZ_CHECK(got.size() <= count);
                break;
            }
            case 1:
            case 2:
            case 3: {
                const QAccessible::TextBoundaryType type = in.PickValueInArray(TYPES);
                int start = -7;
                int end = -7;
                const int where = in.ConsumeIntegralInRange(-1, 1);
                const QString got = where < 0   ? reader->textBeforeOffset(a, type, &start, &end)
                                    : where > 0 ? reader->textAfterOffset(a, type, &start, &end)
                                                : reader->textAtOffset(a, type, &start, &end);
                if (start == -1 && end == -1) {
                    FUZZ_CHECK(got.isEmpty());  // nothing there
                    break;
                }
                FUZZ_CHECK(0 <= start && start <= end && end <= count);
                FUZZ_CHECK(got == all.mid(start, end - start));
                if (type == QAccessible::CharBoundary && where == 0 && a >= 0 && a < count) {
                    // The character at the offset as Qt's rules find it on the whole text: a grapheme cluster
                    // (CR LF is one, so is a surrogate pair or a letter with its marks).
                    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
                    finder.setPosition(a);
                    const int expectedStart = finder.isAtBoundary() ? a : int(finder.toPreviousBoundary());
                    finder.setPosition(a);
                    const int expectedEnd = int(finder.toNextBoundary());
                    FUZZ_CHECK(start == expectedStart && end == expectedEnd);
                }
                if (type == QAccessible::NoBoundary) FUZZ_CHECK(start == 0 && end == count);
                break;
            }
            case 4: {
                reader->setSelection(0, a, b);
                int start = -7;
                int end = -7;
                if (reader->selectionCount() > 0) {
                    reader->selection(0, &start, &end);
                    FUZZ_CHECK(0 <= start && start <= end && end <= count);
                }
                reader->setCursorPosition(a);
                const int caret = reader->cursorPosition();
                FUZZ_CHECK(0 <= caret && caret <= count);
                break;
            }
            case 5: {
                const QPoint origin = view.viewport()->mapToGlobal(QPoint(0, 0));
                const int firstLine = view.verticalScrollBar()->value();
                const int offsets[2] = {std::min(a, b), std::max(a, b)};
                QRect rects[2];
                for (int k = 0; k < 2; ++k) {
                    const int at = offsets[k];
                    const QRect r = rects[k] = reader->characterRect(at);
                    if (r.isNull()) continue;  // out of view, or no character there
                    FUZZ_CHECK(0 <= at && at <= count && !r.isEmpty());
                    if (rowHeight == 0) rowHeight = r.height();
                    FUZZ_CHECK(r.height() == rowHeight);
                    // Rows from the top of the box; the last may begin at its bottom edge.
                    const int row = LineOf(all, at) - firstLine;
                    FUZZ_CHECK(row >= 0 && r.top() == origin.y() + row * rowHeight);
                    FUZZ_CHECK(row * rowHeight <= std::max(view.viewport()->height(), rowHeight));
                    FUZZ_CHECK(r.left() >= origin.x());
                    if ((at == 0 || all[at - 1] == u'\n') && view.horizontalScrollBar()->value() == 0) {
                        if (lineStartLeft < 0) lineStartLeft = r.left();
                        FUZZ_CHECK(r.left() == lineStartLeft);
                    }
                }
                if (!rects[0].isNull() && !rects[1].isNull()) {
                    // Along a line from left to right, and the lines downwards.
                    if (LineOf(all, offsets[0]) == LineOf(all, offsets[1]))
                        FUZZ_CHECK(rects[0].top() == rects[1].top() && rects[0].left() <= rects[1].left());
                    else
                        FUZZ_CHECK(rects[0].top() < rects[1].top());
                }
                const int at = reader->offsetAtPoint(QPoint(a, b));
                FUZZ_CHECK(at >= -1 && at <= count);
                break;
            }
        }
    }
    return 0;
}
