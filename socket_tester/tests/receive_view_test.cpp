// The receive box as a screen reader reads it, through QAccessible: counts, ranges, boundaries,
// selection, caret and its bounds, and the events on append and clear.
#include "receive_view.hpp"
#include "message_service.hpp"
#include "receive_view_accessible.hpp"

#include <QAccessible>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTest>

#include <vector>

using namespace kelpra;

namespace {

// The byte streams of these cases are UTF-8: the system's encoding on Linux; on Windows (an ANSI code
// page) the box is told to read UTF-8.
#ifdef Q_OS_WIN
constexpr QStringConverter::Encoding UTF8_STREAM = QStringConverter::Utf8;
#else
constexpr QStringConverter::Encoding UTF8_STREAM = QStringConverter::System;
#endif

QString Decoded(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The library's own answers on the whole text, to compare with the box's answers on pieces of it.
class WholeText : public QAccessibleTextInterface {
public:
    explicit WholeText(QString text) : text_(std::move(text)) {}
    QString text(int startOffset, int endOffset) const override {
        return text_.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(text_.size()); }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int*, int*) const override { return QString(); }

private:
    QString text_;
};

struct Event {
    QAccessible::Event type;
    int position;  // change position, or the caret, or the selection's start
    QString text;  // inserted or removed text
    int end = -1;  // the selection's end
};

class RecordingEvents : public AccessibilityEvents {
public:
    bool Listening() const override { return true; }
    void Send(QAccessibleEvent* event) override {
        switch (event->type()) {
            case QAccessible::TextInserted: {
                auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                events.push_back({e->type(), e->changePosition(), e->textInserted()});
                break;
            }
            case QAccessible::TextRemoved: {
                auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                events.push_back({e->type(), e->changePosition(), e->textRemoved()});
                break;
            }
            case QAccessible::TextCaretMoved:
                events.push_back(
                    {event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), {}});
                break;
            case QAccessible::TextSelectionChanged: {
                auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
                events.push_back({e->type(), e->selectionStart(), {}, e->selectionEnd()});
                break;
            }
            default: break;
        }
    }
    std::vector<Event> events;
};

// Lines of words and sentences with kana, a character beyond 16 bits, bytes that form no
// character and a CR LF now and then; line n differs from the others.
QByteArray Lines(int count, int first = 0) {
    QByteArray text;
    for (int n = first; n < first + count; ++n) {
        text += "Line " + QByteArray::number(n) + ": the quick brown fox. Jumps over \xE3\x81\x82\xE3\x81\x84 dogs? ";
        if (n % 3 == 0) text += "\xF0\x9D\x84\x9E clef \xFF\x80 bad. ";
        if (n % 7 == 0) text += QByteArray(40 + n % 50, 'w');
        text += n % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

QAccessibleTextInterface* Reader(ReceiveView& view) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    return a ? a->textInterface() : nullptr;
}

}  // namespace

class ReceiveViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallFontSubstitutions(); }

    void offersTextToReaders() {
        ReceiveView view(nullptr, UTF8_STREAM);
        view.setAccessibleName(QStringLiteral("<< 受信用データ >>"));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(a && a->textInterface());
        QCOMPARE(a->role(), QAccessible::EditableText);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("<< 受信用データ >>"));
        QVERIFY(a->state().readOnly && a->state().multiLine && a->state().selectableText);
        QVERIFY(!a->editableTextInterface());  // the user cannot change it
        view.appendBytes("a\xFF");
        QCOMPARE(a->textInterface()->characterCount(), 2);
        QCOMPARE(a->textInterface()->text(0, 2), QStringLiteral("a\uFFFD"));
        QCOMPARE(a->text(QAccessible::Value), QString());  // never the whole box as one string
    }

    // A box of several chunks: counts and ranges at the start, in the middle, at the end and
    // across the ends of the chunks, and the line around an offset, as one string of all of it has them.
    void readsRangesOfALargeBox() {
        const QByteArray stream = Lines(200000);  // about 20 MB: chunks of 64 KiB, 2, 4, 8 and 8 MiB
        ReceiveView view(nullptr, UTF8_STREAM);
        for (qsizetype at = 0; at < stream.size(); at += 65000)
            view.appendBytes(QByteArrayView(stream).sliced(at, std::min<qsizetype>(65000, stream.size() - at)));
        const QString all = Decoded(stream);
        QAccessibleTextInterface* reader = Reader(view);
        QCOMPARE(reader->characterCount(), int(all.size()));
        const int n = int(all.size());
        std::vector<std::pair<int, int>> ranges = {{0, 0},     {0, 1},     {0, 300}, {n / 2 - 150, n / 2 + 150},
                                                   {n - 3, n}, {n - 1, n}, {n, n},   {n - 5000, n}};
        qsizetype chunkStart = 0;
        for (qsizetype size : {qsizetype(64) * 1024, qsizetype(2) << 20, qsizetype(4) << 20, qsizetype(8) << 20}) {
            chunkStart += size;
            const int unit = int(Decoded(QByteArrayView(stream).first(chunkStart)).size());
            ranges.push_back({unit - 40, unit + 40});
            ranges.push_back({unit - 1, unit + 1});
        }
        for (const auto& [from, to] : ranges) QCOMPARE(reader->text(from, to), all.mid(from, to - from));
        // Ranges reaching outside the text are cut to it.
        QCOMPARE(reader->text(n - 2, n + 10), all.right(2));
        QCOMPARE(reader->text(-5, 2), all.left(2));

        for (int offset : {0, 1, n / 3, n / 2, n - 3, n - 1}) {
            int start = -1, end = -1;
            const QString line = reader->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            const int expectedStart = offset == 0 ? 0 : int(all.lastIndexOf(u'\n', offset - 1)) + 1;
            const int expectedEnd = int(all.indexOf(u'\n', offset)) + 1;
            QCOMPARE(start, expectedStart);
            QCOMPARE(end, expectedEnd > 0 ? expectedEnd : n);
            QCOMPARE(line, all.mid(start, end - start));
        }
    }

    // Characters, words, sentences and lines at, before and after an offset: what Qt's own rules
    // give on the whole text, also where the box looks at only a piece of it.
    void boundariesAsOnTheWholeText() {
        // It begins and ends with a word: elsewhere Qt 6.4's own rules can look for a word for ever.
        QByteArray stream = Lines(160) + "last line without end";
        ReceiveView view(nullptr, UTF8_STREAM);
        view.appendBytes(stream);
        const QString all = Decoded(stream);
        QVERIFY(all.size() > 2 * ReceiveViewAccessible::BOUNDARY_REACH);  // pieces of it only, then
        WholeText whole(all);
        QAccessibleTextInterface* reader = Reader(view);
        const QAccessible::TextBoundaryType types[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                       QAccessible::SentenceBoundary, QAccessible::LineBoundary,
                                                       QAccessible::ParagraphBoundary};
        std::vector<int> offsets = {-1, 0, 1, 2, int(all.size()) - 1, int(all.size())};
        for (int offset = 3; offset < all.size(); offset += 97) offsets.push_back(offset);
        for (const QAccessible::TextBoundaryType type : types) {
            for (const int offset : offsets) {
                for (int where = -1; where <= 1; ++where) {
                    int start = -2, end = -2, wholeStart = -2, wholeEnd = -2;
                    const auto ask = [&](QAccessibleTextInterface* i, int* s, int* e) {
                        return where < 0   ? i->textBeforeOffset(offset, type, s, e)
                               : where > 0 ? i->textAfterOffset(offset, type, s, e)
                                           : i->textAtOffset(offset, type, s, e);
                    };
                    const QString got = ask(reader, &start, &end);
                    const bool end_ = offset == -1 || offset == all.size();
                    if (where == 0 && end_ && type != QAccessible::LineBoundary &&
                        type != QAccessible::ParagraphBoundary) {
                        // Nothing is at the end (Qt 6.4's own rules never return for a word there).
                        QVERIFY(got.isEmpty() && start == -1 && end == -1);
                        continue;
                    }
                    const QString expected = ask(&whole, &wholeStart, &wholeEnd);
                    if (expected.isEmpty() && wholeStart < 0) {
                        // Nothing before the first word: Qt says so with -1 and 0, the box with -1 and -1.
                        QVERIFY(got.isEmpty() && start == -1 && end == -1);
                        continue;
                    }
                    const QByteArray where_ = QByteArray::number(int(type)) + " offset " + QByteArray::number(offset) +
                                              " where " + QByteArray::number(where);
                    QVERIFY2(got == expected && start == wholeStart && end == wholeEnd,
                             where_ + ": got " + QByteArray::number(start) + "-" + QByteArray::number(end) +
                                 " expected " + QByteArray::number(wholeStart) + "-" + QByteArray::number(wholeEnd));
                }
            }
        }
        int start = 0, end = 0;
        QCOMPARE(reader->textAtOffset(5, QAccessible::NoBoundary, &start, &end), all);
        QCOMPARE(reader->textAfterOffset(5, QAccessible::NoBoundary, &start, &end), QString());
    }

    // A line of megabytes is read by the line in pieces of a few kilobytes that follow one another.
    void readsALongLineInPieces() {
        QByteArray stream = "before\n" + QByteArray(3 * 1024 * 1024, 'x') + "\xE3\x81\x82" + "\nafter";
        ReceiveView view(nullptr, UTF8_STREAM);
        view.appendBytes(stream);
        const QString all = Decoded(stream);
        QAccessibleTextInterface* reader = Reader(view);
        int start = -1, end = -1;
        QCOMPARE(reader->textAtOffset(3, QAccessible::LineBoundary, &start, &end), QStringLiteral("before\n"));
        QString joined;
        int pieces = 0;
        for (int at = end; at < all.size() && pieces < 2000; ++pieces) {
            const QString piece = reader->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, at);
            QVERIFY(piece.size() <= ReceiveViewAccessible::MAX_READ_LINE);
            joined += piece;
            at = end;
            if (piece.endsWith(u'\n')) break;
        }
        QCOMPARE(joined, all.mid(7, all.indexOf(QStringLiteral("after")) - 7));
        QVERIFY(pieces > 700);
        // The piece before the last line is the end of the long line.
        QCOMPARE(reader->textBeforeOffset(int(all.size()) - 1, QAccessible::LineBoundary, &start, &end),
                 all.mid(start, end - start));
        QVERIFY(all.mid(start, end - start).endsWith(QStringLiteral("あ\n")));
        QCOMPARE(reader->textAfterOffset(start, QAccessible::LineBoundary, &start, &end), QStringLiteral("after"));
    }

    // The line at the end of the text, where the caret waits for new data, is the last line or, for a
    // long one, its last piece: never empty while the last line holds something.
    void lastLineAtTheEnd_data() {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray x4096(4096, 'x');
        QTest::newRow("short") << QByteArray("first\nlast");
        QTest::newRow("4096 bytes") << QByteArray("first\n") + x4096;
        QTest::newRow("4097 bytes") << QByteArray("first\n") + x4096 + "y";
        QTest::newRow("two pieces exactly") << x4096 + x4096;
        QTest::newRow("kana across a piece edge") << QByteArray(4095, 'x') + QByteArray("\xE3\x81\x82").repeated(700);
        QTest::newRow("a character beyond 16 bits last") << QByteArray(5000, 'x') + "\xF0\x9D\x84\x9E";
        QTest::newRow("a broken byte last") << QByteArray(6000, 'x') + "\xFF";
    }
    void lastLineAtTheEnd() {
        QFETCH(QByteArray, stream);
        ReceiveView view(nullptr, UTF8_STREAM);
        view.appendBytes(stream);
        const QString all = Decoded(stream);
        const int n = int(all.size());
        const int lastLine = int(all.lastIndexOf(u'\n')) + 1;
        QAccessibleTextInterface* reader = Reader(view);
        QCOMPARE(reader->characterCount(), n);
        // The end, by its offset and by Qt's -1; the last character; inside the last line.
        for (const int offset : {n, -1, n - 1, (lastLine + n) / 2, lastLine}) {
            int start = -2, end = -2;
            const QString line = reader->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            const int at = offset == -1 ? n : offset;
            const QByteArray where = "offset " + QByteArray::number(offset) + ": " + QByteArray::number(start) + "-" +
                                     QByteArray::number(end);
            QVERIFY2(!line.isEmpty(), where);
            QCOMPARE(line, all.mid(start, end - start));
            QVERIFY2(start >= lastLine && start <= at && (at < end || (at == n && end == n)), where);
            QVERIFY2(line.size() <= ReceiveViewAccessible::MAX_READ_LINE, where);
            if (at >= n - 1) QCOMPARE(end, n);
            if (n - lastLine <= ReceiveViewAccessible::MAX_READ_LINE) QCOMPARE(start, lastLine);
        }
        // Before the end comes the piece or line before the last; nothing comes after it.
        int start = -2, end = -2;
        reader->textAtOffset(n, QAccessible::LineBoundary, &start, &end);
        const int lastStart = start;
        const QString before = reader->textBeforeOffset(n, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(end, lastStart);
        QCOMPARE(before, all.mid(start, end - start));
        QVERIFY(!before.isEmpty());
        QCOMPARE(reader->textAfterOffset(n, QAccessible::LineBoundary, &start, &end), QString());
        QCOMPARE(reader->textAfterOffset(lastStart, QAccessible::LineBoundary, &start, &end), QString());
    }

    // A NUL reaches a reader as U+2400, the character the box draws for it: a string on the accessibility bus
    // ends at a NUL, so a raw one would cut every answer there. One unit for one, so the count and the offsets
    // stay those of the text.
    void nulsReadAsShown_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("shown");
        const auto bytes = [](const auto& literal) { return QByteArray(literal, qsizetype(sizeof literal) - 1); };
        QTest::newRow("at the start, middle and end of lines")
            << bytes("\0start\r\nmid\0dle\nend\0\n\0\0\n\0\r\nlast\0")
            << QStringLiteral("\u2400start\r\nmid\u2400dle\nend\u2400\n\u2400\u2400\n\u2400\r\nlast\u2400");
        QTest::newRow("only a NUL") << bytes("\0") << QStringLiteral("\u2400");
        QTest::newRow("beside a broken byte, kana and a character beyond 16 bits")
            << bytes("\xFF\0\xF0\x9D\x84\x9E\0\n\0\xE3\x81\x8B\0\xE3\x81\xAA")
            << QStringLiteral("\uFFFD\u2400𝄞\u2400\n\u2400か\u2400な");
    }
    void nulsReadAsShown() {
        QFETCH(QByteArray, stream);
        QFETCH(QString, shown);
        ReceiveView view(nullptr, UTF8_STREAM);
        RecordingEvents recorder;
        view.setAccessibilityEvents(&recorder);
        view.appendBytes(stream);
        QAccessibleTextInterface* reader = Reader(view);
        const int count = reader->characterCount();
        QCOMPARE(count, int(shown.size()));
        const QString all = reader->text(0, count);
        QCOMPARE(all.size(), count);
        QCOMPARE(all, shown);
        int start = -1, end = -1;
        QCOMPARE(reader->textAtOffset(0, QAccessible::NoBoundary, &start, &end), shown);
        QCOMPARE(recorder.events.size(), std::size_t(1));
        QCOMPARE(recorder.events[0].text, shown);

        // Each line, read at its start and at its last character, as shown with its line end.
        for (qsizetype lineStart = 0; lineStart < shown.size();) {
            const qsizetype feed = shown.indexOf(u'\n', lineStart);
            const qsizetype lineEnd = feed < 0 ? shown.size() : feed + 1;
            for (const qsizetype offset : {lineStart, lineEnd - 1}) {
                const QString line = reader->textAtOffset(int(offset), QAccessible::LineBoundary, &start, &end);
                QCOMPARE(line, shown.mid(lineStart, lineEnd - lineStart));
                QCOMPARE(start, int(lineStart));
                QCOMPARE(end, int(lineEnd));
            }
            lineStart = lineEnd;
        }
        // A NUL alone is a character of its own, and a range that ends at one holds it.
        for (qsizetype at = shown.indexOf(u'\u2400'); at >= 0; at = shown.indexOf(u'\u2400', at + 1)) {
            QCOMPARE(reader->textAtOffset(int(at), QAccessible::CharBoundary, &start, &end), QStringLiteral("\u2400"));
            QCOMPARE(start, int(at));
            QCOMPARE(reader->text(0, int(at) + 1), shown.left(at + 1));
        }

        // What a reader reads, drawn in a box of its own, looks as the box that received the NULs.
        view.resize(300, 120);
        ReceiveView read(nullptr, UTF8_STREAM);
        read.resize(view.size());
        read.appendBytes(all.toUtf8());
        view.show();
        read.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view) && QTest::qWaitForWindowExposed(&read));
        QCOMPARE(read.grab().toImage(), view.grab().toImage());

        view.clear();
        QCOMPARE(recorder.events.back().type, QAccessible::TextRemoved);
        QCOMPARE(recorder.events.back().text, shown);
    }

    // A reader selects and moves the caret, follows it on the screen and finds a character by its place.
    void selectionCaretAndBounds() {
        ReceiveView view(nullptr, UTF8_STREAM);
        view.resize(441, 113);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QByteArray stream = Lines(60) + QByteArray(3000, 'y') + "\xF0\x9D\x84\x9E" + "z\n" + Lines(60, 60);
        view.appendBytes(stream);
        const QString all = Decoded(stream);
        QAccessibleTextInterface* reader = Reader(view);

        reader->setSelection(0, 10, 40);
        QCOMPARE(view.selectedText(), all.mid(10, 30));
        QCOMPARE(reader->selectionCount(), 1);
        int start = -1, end = -1;
        reader->selection(0, &start, &end);
        QCOMPARE(start, 10);
        QCOMPARE(end, 40);
        reader->removeSelection(0);
        QCOMPARE(reader->selectionCount(), 0);
        QCOMPARE(view.selectedText(), QString());

        const int clef = int(all.indexOf(QStringLiteral("y𝄞"))) + 1;
        const int offsets[] = {0, int(all.indexOf(QStringLiteral("Line 30"))), clef - 1500, clef, int(all.size()) - 2};
        for (const int offset : offsets) {
            reader->setCursorPosition(offset);
            QCOMPARE(reader->cursorPosition(), offset);
            const QRect shown = reader->characterRect(offset);
            QVERIFY2(!shown.isEmpty(), QByteArray::number(offset));
            const QRect viewport(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
            QVERIFY2(viewport.contains(shown), QByteArray::number(offset));
            QCOMPARE(reader->offsetAtPoint(shown.center()), offset);
        }
        // A caret put between the two halves of a surrogate pair goes before the pair.
        reader->setCursorPosition(clef + 1);
        QCOMPARE(reader->cursorPosition(), clef);
        QCOMPARE(reader->characterRect(clef + 1), reader->characterRect(clef));
        QCOMPARE(reader->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(-5, -5))), -1);
    }

    // The keys move a caret as in a read-only text box (Shift selects); the box scrolls to show it
    // and a reader is told where it went.
    void keysMoveTheCaret() {
        ReceiveView view(nullptr, UTF8_STREAM);
        view.resize(441, 113);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RecordingEvents recorder;
        view.setAccessibilityEvents(&recorder);
        view.appendBytes("ab\xE3\x81\x82\r\nx\n" + QByteArray(3000, 'w') + "\n" + Lines(50));
        QAccessibleTextInterface* reader = Reader(view);
        view.setFocus();
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(&view, key, modifiers);
            return reader->cursorPosition();
        };
        // Units: a 0, b 1, あ 2, CR 3, LF 4 | x 5, LF 6 | w 7 to 3006, LF 3007 | ...
        QCOMPARE(press(Qt::Key_Right), 1);
        QCOMPARE(press(Qt::Key_Right), 2);
        QCOMPARE(press(Qt::Key_Right), 3);
        QCOMPARE(press(Qt::Key_Right), 5);  // over CR LF at once
        QCOMPARE(press(Qt::Key_Left), 3);
        QCOMPARE(recorder.events.back().type, QAccessible::TextCaretMoved);
        QCOMPARE(recorder.events.back().position, 3);
        QCOMPARE(press(Qt::Key_Down), 6);  // a shorter line: its end
        QCOMPARE(press(Qt::Key_Down), 8);  // the column of the line before
        QCOMPARE(press(Qt::Key_End), 3007);
        QVERIFY(!reader->characterRect(3007).isEmpty());  // scrolled sideways to show it
        QCOMPARE(press(Qt::Key_Home, Qt::ShiftModifier), 7);
        QCOMPARE(view.selectedText(), QString(3000, u'w'));
        QCOMPARE(recorder.events.back().type, QAccessible::TextSelectionChanged);
        const int count = reader->characterCount();
        QCOMPARE(press(Qt::Key_End, Qt::ControlModifier), count);
        QCOMPARE(view.selectedText(), QString());
        QVERIFY(!reader->characterRect(count).isEmpty());
        // A page up from the empty last line: the start of a line some lines above, in view.
        const int pageUp = press(Qt::Key_PageUp);
        int start = -1, end = -1;
        reader->textAtOffset(pageUp, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, pageUp);
        QVERIFY(count - pageUp > 3 * 60);
        QVERIFY(!reader->characterRect(pageUp).isEmpty());
        QCOMPARE(press(Qt::Key_Home, Qt::ControlModifier), 0);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QVERIFY(!view.grab().isNull());  // and the caret is drawn
    }

    // Inserts are told as the box is drawn, at most once a pause while data floods in; a flood is
    // told by its newest characters; clearing tells what the reader knew of as removed.
    void eventsOnAppendAndClear() {
        ReceiveView view(nullptr, UTF8_STREAM);
        RecordingEvents recorder;
        view.setAccessibilityEvents(&recorder);
        view.appendBytes("ab");
        QCOMPARE(recorder.events.size(), std::size_t(1));
        QCOMPARE(recorder.events[0].type, QAccessible::TextInserted);
        QCOMPARE(recorder.events[0].position, 0);
        QCOMPARE(recorder.events[0].text, QStringLiteral("ab"));

        // More arrivals during the pause are told together when it ends.
        view.appendBytes("c\xFF");
        view.appendBytes("d\n");
        QCOMPARE(recorder.events.size(), std::size_t(1));
        QTRY_COMPARE(recorder.events.size(), std::size_t(2));
        QCOMPARE(recorder.events[1].position, 2);
        QCOMPARE(recorder.events[1].text, QStringLiteral("c\uFFFDd\n"));

        // A flood: at most one event at once and one when the pause ends, which holds the newest
        // text at its true place.
        QByteArray flood;
        for (int i = 0; i < 3000; ++i) flood += "flood line " + QByteArray::number(i) + "\n";
        const std::size_t before = recorder.events.size();
        for (qsizetype at = 0; at < flood.size(); at += 1000) view.appendBytes(flood.mid(at, 1000));
        const QString all = Decoded(QByteArray("abc\xFF"
                                               "d\n") +
                                    flood);
        const int count = Reader(view)->characterCount();
        QCOMPARE(count, int(all.size()));
        QTRY_VERIFY(recorder.events.size() > before &&
                    recorder.events.back().position + recorder.events.back().text.size() == count);
        QVERIFY(recorder.events.size() - before <= 2);
        QCOMPARE(recorder.events.back().type, QAccessible::TextInserted);
        QCOMPARE(recorder.events.back().text, all.right(4096));
        QTest::qWait(60);
        const std::size_t told = recorder.events.size();  // nothing more arrived, nothing more told

        // The caret and the selection as a reader sets them.
        Reader(view)->setSelection(0, 1, 3);
        QCOMPARE(recorder.events.size(), told + 2);
        QCOMPARE(recorder.events[told].type, QAccessible::TextCaretMoved);
        QCOMPARE(recorder.events[told].position, 3);
        QCOMPARE(recorder.events[told + 1].type, QAccessible::TextSelectionChanged);
        QCOMPARE(recorder.events[told + 1].position, 1);
        QCOMPARE(recorder.events[told + 1].end, 3);

        view.clear();
        QCOMPARE(recorder.events.size(), told + 3);
        QCOMPARE(recorder.events.back().type, QAccessible::TextRemoved);
        QCOMPARE(recorder.events.back().position, 0);
        QCOMPARE(recorder.events.back().text, all.left(4096));
        QCOMPARE(Reader(view)->characterCount(), 0);
        // What arrives afterwards counts from the start again.
        view.appendBytes("new");
        QTRY_COMPARE(recorder.events.back().text, QStringLiteral("new"));
        QCOMPARE(recorder.events.back().position, 0);
    }
};

QTEST_MAIN(ReceiveViewTest)
#include "receive_view_test.moc"
