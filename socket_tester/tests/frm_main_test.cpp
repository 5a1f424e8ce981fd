// The window, driven through its controls against real loopback peers.
#include "frm_main.hpp"
#include "message_service.hpp"
#include "peers.hpp"
#include "qt_translation.hpp"
#include "receive_view.hpp"
#include "socket_link.hpp"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

using namespace kelpra;
using namespace kelpra::testing;

namespace {

const QHostAddress WINDOW = RandomLoopbackAddress();  // where the window listens
const QHostAddress PEER = RandomLoopbackAddress();    // where test servers listen

class RecordingMessages : public MessageService {
public:
    void Warning(QWidget*, const QString& title, const QString& text) override {
        shown.append(title + QLatin1Char('|') + text);
    }
    QStringList shown;
};

// Counts the ticks of a timer while it lives.
class TickCounter {
public:
    explicit TickCounter(QTimer* timer) : connection_(QObject::connect(timer, &QTimer::timeout, [this] { ++count; })) {}
    ~TickCounter() { QObject::disconnect(connection_); }
    TickCounter(const TickCounter&) = delete;
    TickCounter& operator=(const TickCounter&) = delete;
    int count = 0;

private:
    QMetaObject::Connection connection_;
};

// Most cases here send and receive UTF-8: the system's encoding on Linux. On Windows (an ANSI code page)
// their window is told to use UTF-8; the system's own code page has a case of its own.
#ifdef Q_OS_WIN
constexpr QStringConverter::Encoding UTF8_WIRE = QStringConverter::Utf8;
#else
constexpr QStringConverter::Encoding UTF8_WIRE = QStringConverter::System;
#endif

// The window and handles on its controls, found by their names as a screen reader would.
struct Fixture {
    explicit Fixture(const QHostAddress& bindAddress = WINDOW, QStringConverter::Encoding wire = UTF8_WIRE)
        : window(messages, bindAddress, nullptr, wire) {}

    RecordingMessages messages;
    frmMain window;

    template <typename T>
    T* get(const char* name) {
        T* w = window.findChild<T*>(QLatin1StringView(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QRadioButton* opt(int i) { return get<QRadioButton>(i == 0 ? "optType_0" : "optType_1"); }
    QPushButton* start() { return get<QPushButton>("cmdStart"); }
    QPushButton* send() { return get<QPushButton>("cmdTXSend"); }
    QLineEdit* host() { return get<QLineEdit>("txtHostName"); }
    QLineEdit* port() { return get<QLineEdit>("txtPortNum"); }
    QLineEdit* stat() { return get<QLineEdit>("txtSockStat"); }
    QLineEdit* error() { return get<QLineEdit>("txtSockError"); }
    QPlainTextEdit* tx() { return get<QPlainTextEdit>("txtTXData"); }
    ReceiveView* rx() { return get<ReceiveView>("txtRXData"); }
    QGroupBox* frame() { return get<QGroupBox>("fraNwSet"); }
    SocketLink* sock() { return get<SocketLink>("Winsock1"); }
    QTimer* timer() { return get<QTimer>("Timer1"); }

    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void chooseServer() { click(opt(1)); }
    void startClient(const QString& address, quint16 p) {
        host()->setText(address);
        port()->setText(QString::number(p));
        click(start());
    }
    void startServer(quint16 p) {
        chooseServer();
        port()->setText(QString::number(p));
        click(start());
    }
    void verifyIdle(bool client) {
        QCOMPARE(window.linkPhase(), short(PhaseIdle));
        QCOMPARE(start()->text(), client ? QStringLiteral("接続") : QStringLiteral("受信"));
        QCOMPARE(frame()->title(), client ? QStringLiteral("接続先の設定") : QStringLiteral("受信ポートの設定"));
        QVERIFY(start()->isEnabled());
        QVERIFY(!send()->isEnabled());
        QVERIFY(opt(0)->isEnabled() && opt(1)->isEnabled());
        QVERIFY(port()->isEnabled());
        QCOMPARE(host()->isEnabled(), client);
    }
};

}  // namespace

class FrmMainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallFontSubstitutions(); }

    void loadState() {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("Kelpra"));
        QCOMPARE(f.window.size(), QSize(473, 512));
        QVERIFY(f.opt(0)->isChecked());
        f.verifyIdle(true);
        QCOMPARE(f.host()->text(), QStringLiteral("192.168.0.101"));
        QCOMPARE(f.port()->text(), QStringLiteral("50000"));
        QCOMPARE(f.stat()->text(), QStringLiteral("ソケット状態"));
        QCOMPARE(f.error()->text(), QStringLiteral("エラー内容"));
        QCOMPARE(f.window.lastShownState(), short(-1));
        QTest::keyClicks(f.rx(), QStringLiteral("typed"));  // the receive box takes no typing
        QCOMPARE(f.rx()->toPlainText(), QString());
        QCOMPARE(f.get<QTimer>("Timer1")->interval(), 500);
        for (QPushButton* b : f.window.findChildren<QPushButton*>())
            QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
        // Each box is found by the text of its label.
        const std::pair<const char*, QString> boxes[] = {
            {"txtHostName", QStringLiteral("ホスト名")},         {"txtPortNum", QStringLiteral("ポート番号")},
            {"txtSockStat", QStringLiteral("ソケット状態：")},   {"txtSockError", QStringLiteral("エラー内容→")},
            {"txtTXData", QStringLiteral("<< 送信用データ >>")}, {"txtRXData", QStringLiteral("<< 受信用データ >>")}};
        for (const auto& [name, label] : boxes) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.get<QWidget>(name));
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), label);
            QCOMPARE(a->role(), QAccessible::EditableText);
        }
        // The receive box is read through its text interface (the reader tests: receive_view_test).
        f.rx()->appendText(u"seen");
        QAccessibleInterface* rx = QAccessible::queryAccessibleInterface(f.rx());
        QVERIFY(rx->textInterface());
        QCOMPARE(rx->textInterface()->text(0, rx->textInterface()->characterCount()), QStringLiteral("seen"));
        QVERIFY(rx->state().readOnly);
        f.rx()->clear();
        // The first tick always writes, and empties the error field.
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("閉じた状態です"), 1500);
        QCOMPARE(f.error()->text(), QString());
        QCOMPARE(f.window.lastShownState(), short(0));
    }

    void layoutFontsAndTabOrder() {
        Fixture f;
        // Colours are system colours (roles of the application palette); NoRole leaves them unchecked.
        constexpr auto NONE = QPalette::NoRole;
        struct Place {
            const char* name;
            QRect geometry;
            int fontPixels;                   // 0: the window's default font
            QPalette::ColorRole fill = NONE;  // the colour its background is filled with
            QPalette::ColorRole text = NONE;  // the colour of its text
            int border = -1;                  // 1: a single-line border, 0: none, -1: unchecked
            bool scrollBars = false;          // both scroll bars always shown
        };
        const Place places[] = {
            {"Label1", {17, 24, 439, 21}, 21, QPalette::Base, QPalette::Text},  // inside Label2's line
            {"Label2", {16, 8, 441, 57}, 0, NONE, NONE, 1},
            {"fraType", {16, 80, 121, 73}, 0},
            {"optType_0", {24, 16, 81, 25}, 0},
            {"optType_1", {24, 40, 81, 25}, 0},
            {"fraNwSet", {144, 80, 225, 73}, 0},
            {"Label6", {16, 16, 49, 17}, 13},
            {"txtHostName", {72, 16, 137, 18}, 0, QPalette::Base, NONE, 1},
            {"Label7", {8, 40, 57, 17}, 13},
            {"txtPortNum", {72, 40, 137, 18}, 0, QPalette::Base, NONE, 1},
            {"cmdStart", {376, 88, 81, 57}, 15},
            {"Frame1", {16, 152, 441, 57}, 0},
            {"Label3", {16, 16, 73, 17}, 13},
            {"txtSockStat", {96, 16, 209, 12}, 0, QPalette::Button, NONE, 0},
            {"Label8", {16, 32, 73, 17}, 13},
            {"txtSockError", {96, 32, 249, 18}, 0, QPalette::Button, NONE, 0},
            {"Label4", {16, 224, 129, 17}, 13},
            {"cmdTXSend", {288, 216, 81, 25}, 13},
            {"cmdTXClear", {376, 216, 81, 25}, 13},
            {"txtTXData", {16, 240, 441, 113}, 0, QPalette::Base, NONE, 1, true},
            {"Label5", {16, 368, 129, 17}, 13},
            {"cmdRXClear", {376, 360, 81, 25}, 13},
            {"txtRXData", {16, 384, 441, 113}, 0, QPalette::Base, NONE, 1, true},
        };
        const QPalette system = QApplication::palette();
        for (const Place& p : places) {
            QWidget* w = f.get<QWidget>(p.name);
            auto* label = qobject_cast<QLabel*>(w);
            if (label || w == f.stat()) {
                // Drawn for the design's font, a label (and the state field's height) grows where the font
                // really used needs more, away from the side the text is aligned to.
                const QFontMetrics metrics(w->font());
                const QRect r = w->geometry();
                const Qt::Alignment align = label ? label->alignment() : Qt::AlignLeft | Qt::AlignTop;
                QVERIFY2(r.contains(p.geometry), p.name);
                QCOMPARE(r.width(), std::max(p.geometry.width(), label ? metrics.horizontalAdvance(label->text()) : 0));
                QCOMPARE(r.height(), std::max(p.geometry.height(), metrics.height()));
                if (align & Qt::AlignRight) QCOMPARE(r.right(), p.geometry.right());
                if (align & Qt::AlignLeft) QCOMPARE(r.left(), p.geometry.left());
                if (align & Qt::AlignHCenter) QVERIFY2(qAbs(r.center().x() - p.geometry.center().x()) <= 1, p.name);
                if (align & Qt::AlignTop) QCOMPARE(r.top(), p.geometry.top());
                if (align & Qt::AlignVCenter) QVERIFY2(qAbs(r.center().y() - p.geometry.center().y()) <= 1, p.name);
            } else {
                QCOMPARE(w->geometry(), p.geometry);
            }
            QCOMPARE(w->font().pixelSize(), p.fontPixels ? p.fontPixels : 12);
            QCOMPARE(w->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
            QVERIFY(!w->font().bold() && !w->font().italic());
            auto* line = qobject_cast<QLineEdit*>(w);
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (p.fill != NONE) {
                // A text box draws its Base colour; anything else fills with its background role.
                QColor filled = w->palette().color(line || area ? QPalette::Base : w->backgroundRole());
                if (!line && !area && !w->autoFillBackground()) filled = Qt::transparent;
                QVERIFY2(filled == system.color(p.fill), p.name);
            }
            if (p.text != NONE) QVERIFY2(w->palette().color(w->foregroundRole()) == system.color(p.text), p.name);
            if (p.border >= 0) {
                auto* frame = qobject_cast<QFrame*>(w);
                const bool border = line ? line->hasFrame() : frame && frame->frameShape() != QFrame::NoFrame;
                QVERIFY2(border == (p.border == 1), p.name);
                if (border && frame && !area)
                    QVERIFY2(frame->frameShape() == QFrame::Box && frame->lineWidth() == 1, p.name);
            }
            if (p.scrollBars) {
                QVERIFY2(area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn &&
                             area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn,
                         p.name);
            }
        }
        const char* order[] = {"optType_0", "optType_1",  "txtHostName", "txtPortNum", "cmdStart",   "txtSockStat",
                               "txtTXData", "cmdTXClear", "cmdTXSend",   "txtRXData",  "cmdRXClear", "txtSockError"};
        for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
            QWidget* next = f.get<QWidget>(order[i])->nextInFocusChain();
            while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
            QVERIFY(next);
            // Inner parts of a box (its viewport, scroll bars) follow the box itself.
            while (next->parentWidget() && next->parentWidget() != &f.window &&
                   !qobject_cast<QGroupBox*>(next->parentWidget()))
                next = next->parentWidget();
            QCOMPARE(next->objectName(), QString::fromLatin1(order[i + 1]));
        }
    }

    void modeSwitching() {
        Fixture f;
        f.chooseServer();
        f.verifyIdle(false);
        f.click(f.opt(0));
        f.verifyIdle(true);
    }

    // What the window does with the port it read (the number rules themselves: the core test):
    // it writes the number back, shows the message box for an invalid one, and listens on it.
    void portReading_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("used");           // the port listened on; 0: one the system chose; -1: the message box
        const int port = FreePort(WINDOW) & ~1;  // even, for the rounding row
        const QString decimal = QString::number(port);
        QTest::newRow("blanks") << QStringLiteral(" %1 ").arg(port) << decimal << port;
        QTest::newRow("hexadecimal") << QStringLiteral("&H%1").arg(port, 0, 16) << decimal << port;
        QTest::newRow("half to even") << QStringLiteral("%1.5").arg(port) << decimal << port;
        QTest::newRow("no number") << "abc"
                                   << "0" << 0;
        QTest::newRow("above 65535") << "65536"
                                     << "65536" << -1;
        QTest::newRow("below 0") << "-1"
                                 << "-1" << -1;
        QTest::newRow("beyond 32 bits, left as typed") << "99999999999"
                                                       << "99999999999" << -1;
    }
    void portReading() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, used);
        Fixture f;
        f.chooseServer();
        f.port()->setText(typed);
        f.click(f.start());
        QCOMPARE(f.port()->text(), shown);
        if (used >= 0) {
            QVERIFY(f.messages.shown.isEmpty());
            QCOMPARE(f.window.linkPhase(), short(PhaseOpen));
            QCOMPARE(f.sock()->State(), int(SocketLink::sckListening));
            if (used > 0)
                QCOMPARE(int(f.sock()->ListeningPort()), used);
            else
                QVERIFY(f.sock()->ListeningPort() != 0);
            f.click(f.start());
        } else {
            QCOMPARE(f.messages.shown, QStringList{QStringLiteral("ポート番号エラー|ポート番号が不正です。")});
            QCOMPARE(f.sock()->State(), int(SocketLink::sckClosed));
        }
        f.verifyIdle(false);
    }

    void invalidPortWhileOpenKeepsPhase() {
        Fixture f;
        f.startServer(FreePort(WINDOW));
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));
        f.port()->setText(QStringLiteral("70000"));
        f.click(f.start());
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        QCOMPARE(f.sock()->State(), int(SocketLink::sckClosed));  // step 1 closed it before the check
    }

    void clientConnectSendAndResend() {
        RecordingServer server(PEER);
        Fixture f;
        f.tx()->setPlainText(QStringLiteral("typed early"));
        f.startClient(PEER.toString(), server.port());
        QCOMPARE(f.window.linkPhase(), short(PhaseConnecting));
        QVERIFY(!f.start()->isEnabled() && !f.host()->isEnabled() && !f.port()->isEnabled());
        QVERIFY(!f.opt(0)->isEnabled() && !f.send()->isEnabled());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        QCOMPARE(f.tx()->toPlainText(), QString());  // emptied on connect
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        QVERIFY(f.send()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("接続が完了しました"), 1500);

        // An empty box sends nothing and changes nothing.
        f.click(f.send());
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));

        QTest::keyClicks(f.tx(), QStringLiteral("abc"));
        QTest::keyClick(f.tx(), Qt::Key_Return);
        QTest::keyClicks(f.tx(), QStringLiteral("def"));
        f.click(f.send());
        QCOMPARE(f.window.linkPhase(), short(PhaseSending));
        QVERIFY(!f.send()->isEnabled());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseSendDone));
        QVERIFY(f.send()->isEnabled());
        QTRY_COMPARE(server.received.value(0), QByteArray("abc\r\ndef"));
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("abc\ndef"));
        f.click(f.send());
        QTRY_COMPARE(server.received.value(0), QByteArray("abc\r\ndefabc\r\ndef"));
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseSendDone));

        f.click(f.start());  // 停止 in PhaseSendDone
        f.verifyIdle(true);
        QCOMPARE(f.sock()->State(), int(SocketLink::sckClosed));
    }

    // The text goes out as it stands in the box: a line break as CR LF, every other character as it is.
    void sendsTheTextAsItStands_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("typed");  // "\n": Return, "\v": Shift+Return
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("no-break space and tab") << QStringLiteral("a\u00A0b\tc") << QString()
                                                << QByteArray(
                                                       "a\xC2\xA0"
                                                       "b\tc");
        QTest::newRow("line breaks typed") << QString() << QStringLiteral("ab\ncd\vef") << QByteArray("ab\r\ncd\r\nef");
        QTest::newRow("line breaks pasted")
            << QStringLiteral("x\r\ny\nz\u00A0") << QString() << QByteArray("x\r\ny\r\nz\xC2\xA0");
    }
    void sendsTheTextAsItStands() {
        QFETCH(QString, pasted);
        QFETCH(QString, typed);
        QFETCH(QByteArray, wire);
        RecordingServer server(PEER);
        Fixture f;
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        f.tx()->setPlainText(pasted);
        for (const QChar c : typed) {
            if (c == u'\n' || c == u'\v')
                QTest::keyClick(f.tx(), Qt::Key_Return, c == u'\v' ? Qt::ShiftModifier : Qt::NoModifier);
            else
                QTest::keyClicks(f.tx(), QString(c));
        }
        f.click(f.send());
        QTRY_COMPARE(server.received.value(0), wire);
    }

    void receivedPiecesJoin() {
        RecordingServer server(PEER);
        Fixture f;
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        QTRY_COMPARE(server.peers.size(), 1);
        QTcpSocket* peer = server.peers[0];
        // Pieces that split a CR LF pair or a UTF-8 character still come out whole.
        // Each piece is its own arrival: the window has taken its bytes before the next is written.
        qint64 written = 0, arrived = 0;
        QObject::connect(f.sock(), &SocketLink::DataArrival, &f.window, [&](qint32 bytes) { arrived += bytes; });
        const std::pair<QByteArray, QString> pieces[] = {
            {"ab", QStringLiteral("ab")},
            {"cd", QStringLiteral("abcd")},
            {"\r", QStringLiteral("abcd\r")},
            {"\nx", QStringLiteral("abcd\r\nx")},
            {"\xE3", QStringLiteral("abcd\r\nx")},
            {"\x81", QStringLiteral("abcd\r\nx")},
            {"\x82", QStringLiteral("abcd\r\nxあ")},
            {"y", QStringLiteral("abcd\r\nxあy")},
        };
        for (const auto& [piece, shown] : pieces) {
            peer->write(piece);
            peer->flush();
            written += piece.size();
            QTRY_COMPARE(arrived, written);
            QTRY_COMPARE(f.rx()->toPlainText(), shown);
        }
        QTRY_COMPARE(f.rx()->toPlainText(), QStringLiteral("abcd\r\nxあy"));
        QCOMPARE(f.rx()->lineCount(), 2);
    }

    // The window as it is made for the program: Japanese text goes out in the system's code page and
    // comes back from it, a character split between arrivals whole.
    void textInTheSystemCodePage() {
        struct CodePage {
            QByteArray kana;  // "あ"
            QByteArray text;  // "ｱあ漢字\r\n"
        };
        const CodePage known[] = {
            {"\xE3\x81\x82", "\xEF\xBD\xB1\xE3\x81\x82\xE6\xBC\xA2\xE5\xAD\x97\r\n"},
            {"\x82\xA0", "\xB1\x82\xA0\x8A\xBF\x8E\x9A\r\n"},
        };
        const QByteArray kana = QStringEncoder(QStringConverter::System).encode(u"あ");
        const CodePage* page = nullptr;
        for (const CodePage& p : known)
            if (p.kana == kana) page = &p;
        if (!page) QSKIP("the system's code page has no kana (Windows: run in a Japanese locale)");
        RecordingServer server(PEER);
        Fixture f(WINDOW, QStringConverter::System);
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        QTRY_COMPARE(server.peers.size(), 1);
        f.tx()->setPlainText(QStringLiteral("ｱあ漢字\n"));
        f.click(f.send());
        QTRY_COMPARE(server.received.value(0), QByteArray(page->text));
        qint64 written = 0, arrived = 0;
        QObject::connect(f.sock(), &SocketLink::DataArrival, &f.window, [&](qint32 bytes) { arrived += bytes; });
        const QByteArray back = page->text + page->kana;
        for (qsizetype i = 0; i < back.size(); ++i) {
            server.peers[0]->write(back.mid(i, 1));
            server.peers[0]->flush();
            ++written;
            QTRY_COMPARE(arrived, written);
        }
        QTRY_COMPARE(f.rx()->toPlainText(), QStringLiteral("ｱあ漢字\r\nあ"));
    }

    void brokenBytesShowAsReplacement() {
        RecordingServer server(PEER);
        Fixture f;
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(server.peers.size(), 1);
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        const QHostAddress windowEnd = server.peers[0]->peerAddress();  // the connection's address at the window
        QVERIFY(!windowEnd.isNull());
        server.peers[0]->write(
            QByteArray("a\xFF"
                       "b\xE3\x81"));
        server.peers[0]->disconnectFromHost();
        // The unfinished character at the end of the stream is shown, not dropped.
        QTRY_COMPARE(f.rx()->toPlainText(), QStringLiteral("a\uFFFDb\uFFFD"));
        // In client mode too the window listens after the peer has closed, on a port of the system's choosing,
        // only on the address its connection had (not on every address, nor where a server would listen).
        QTRY_COMPARE(f.sock()->State(), int(SocketLink::sckListening));
        QVERIFY(f.sock()->ListeningPort() != 0);
        QCOMPARE(f.sock()->ListeningAddress(), windowEnd);
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));  // a close changes no phase
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
    }

    void serverTakesOnePeerAtATime() {
        Fixture f;
        const quint16 port = FreePort(WINDOW);
        f.tx()->setPlainText(QStringLiteral("old"));
        f.rx()->appendText(u"old");
        f.startServer(port);
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));
        QCOMPARE(f.tx()->toPlainText(), QString());
        QCOMPARE(f.rx()->toPlainText(), QString());
        QVERIFY(f.send()->isEnabled());
        QVERIFY(!f.host()->isEnabled());
        QCOMPARE(f.sock()->State(), int(SocketLink::sckListening));

        f.tx()->setPlainText(QStringLiteral("reply"));
        Client first(WINDOW, port);
        QTRY_COMPARE(f.sock()->State(), int(SocketLink::sckConnected));
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("reply"));  // accepting empties nothing
        first.socket.write("one");
        QTRY_COMPARE(f.rx()->toPlainText(), QStringLiteral("one"));
        f.click(f.send());
        QTRY_COMPARE(first.received, QByteArray("reply"));

        Client second(WINDOW, port);
        QTRY_VERIFY(second.failed || second.closed);
        QCOMPARE(f.sock()->State(), int(SocketLink::sckConnected));
        {
            const TickCounter ticks(f.timer());
            QTRY_VERIFY(ticks.count >= 1);  // a tick that sees the refusal done
        }
        QCOMPARE(f.rx()->toPlainText(), QStringLiteral("one"));

        first.socket.disconnectFromHost();
        QTRY_COMPARE(f.sock()->State(), int(SocketLink::sckListening));
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        Client third(WINDOW, port);
        QTRY_COMPARE(f.sock()->State(), int(SocketLink::sckConnected));
        third.socket.write("three");
        QTRY_COMPARE(f.rx()->toPlainText(), QStringLiteral("onethree"));

        f.click(f.start());
        f.verifyIdle(false);
        QTRY_VERIFY(third.closed);
    }

    void refusedConnectionShowsError() {
        Fixture f;
        f.startClient(PEER.toString(), FreePort(PEER));
        QTRY_COMPARE(f.error()->text(), QStringLiteral("10061 未知のエラー。別途調べて下さい。"));
        f.verifyIdle(true);
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("エラーが発生しました"), 1500);
        {
            const TickCounter ticks(f.timer());
            QTRY_VERIFY(ticks.count >= 1);  // further ticks in state 9 leave the error in place
        }
        QCOMPARE(f.error()->text(), QStringLiteral("10061 未知のエラー。別途調べて下さい。"));

        // The next start closes the failed socket; the next tick sees the new state and clears the error.
        RecordingServer server(PEER);
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        QTRY_COMPARE_WITH_TIMEOUT(f.error()->text(), QString(), 1500);
        QCOMPARE(f.stat()->text(), QStringLiteral("接続が完了しました"));
    }

    void listenOnAPortInUseShowsInErrorField() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(WINDOW, 0));
        Fixture f;
        f.startServer(squatter.serverPort());
        QCOMPARE(f.error()->text(), QStringLiteral("10048 未知のエラー。別途調べて下さい。"));
        f.verifyIdle(false);
        QCOMPARE(f.sock()->State(), int(SocketLink::sckError));
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("エラーが発生しました"), 1500);
    }

    // A send before any peer has connected fails at once; the window shows it and keeps listening,
    // so the peer that comes next is taken as usual.
    void sendBeforeAnyPeerKeepsListening() {
        const QHostAddress here(QHostAddress::LocalHost);
        Fixture f(here);
        f.startServer(0);  // a port of the system's choosing
        const quint16 port = f.sock()->ListeningPort();
        QVERIFY(port != 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("接続要求を待っています"), 1500);
        f.tx()->setPlainText(QStringLiteral("nobody yet"));
        f.click(f.send());
        QCOMPARE(f.error()->text(), QStringLiteral("10057 未知のエラー。別途調べて下さい。"));
        QCOMPARE(f.window.linkPhase(), short(PhaseOpen));
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        QVERIFY(f.start()->isEnabled() && f.send()->isEnabled());
        QVERIFY(!f.opt(0)->isEnabled() && !f.port()->isEnabled());
        QCOMPARE(f.sock()->State(), int(SocketLink::sckListening));
        QCOMPARE(f.sock()->ListeningPort(), port);
        {
            const TickCounter ticks(f.timer());
            QTRY_VERIFY(ticks.count >= 1);  // a tick that sees the same state leaves the failure shown
        }
        QCOMPARE(f.error()->text(), QStringLiteral("10057 未知のエラー。別途調べて下さい。"));

        Client peer(here, port);
        QTRY_COMPARE(f.sock()->State(), int(SocketLink::sckConnected));
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("nobody yet"));
        f.click(f.send());
        QTRY_COMPARE(peer.received, QByteArray("nobody yet"));
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseSendDone));
        QTRY_COMPARE_WITH_TIMEOUT(f.error()->text(), QString(), 1500);  // the tick that sees the connection
    }

    void stopFromEachOpenPhase_data() {
        QTest::addColumn<int>("phase");
        QTest::newRow("open") << int(PhaseOpen);
        QTest::newRow("send done") << int(PhaseSendDone);
        QTest::newRow("sending") << int(PhaseSending);
    }
    void stopFromEachOpenPhase() {
        QFETCH(int, phase);
        RecordingServer server(PEER);
        Fixture f;
        f.startClient(PEER.toString(), server.port());
        QTRY_COMPARE(f.window.linkPhase(), short(PhaseOpen));
        if (phase != PhaseOpen) {
            // A send big enough that it is still under way when 停止 is pressed.
            f.tx()->setPlainText(QString(phase == PhaseSending ? 8 * 1024 * 1024 : 1, QLatin1Char('s')));
            f.click(f.send());
            if (phase == PhaseSendDone) QTRY_COMPARE(f.window.linkPhase(), short(PhaseSendDone));
        }
        QCOMPARE(f.window.linkPhase(), short(phase));
        f.click(f.start());
        f.verifyIdle(true);
        QCOMPARE(f.sock()->State(), int(SocketLink::sckClosed));
        {
            const TickCounter ticks(f.timer());
            QTRY_VERIFY(ticks.count >= 1);  // a late send completion of the closed socket must not come back
        }
        QCOMPARE(f.window.linkPhase(), short(PhaseIdle));
    }

    void receiveBoxFollowsTheEndAndCopies() {
        Fixture f;
        f.window.show();
        ReceiveView* rx = f.rx();
        QScrollBar* v = rx->verticalScrollBar();
        QString lines;
        for (int i = 0; i < 100; ++i) lines += QStringLiteral("line %1\r\n").arg(i);
        rx->appendText(lines);
        QVERIFY(v->maximum() > 0);
        QCOMPARE(v->value(), v->maximum());  // at the end, the box keeps showing the newest line
        v->setValue(0);
        rx->appendText(u"more\n");
        QCOMPARE(v->value(), 0);  // a reader who scrolled up is left where he is
        QTest::keyClick(rx, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(rx->selectedText(), lines + QStringLiteral("more\n"));
        QTest::keyClick(rx, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), rx->selectedText());
        // A very long line scrolls sideways rather than being cut.
        rx->clear();
        rx->appendText(QString(100000, QLatin1Char('x')));
        QVERIFY(rx->horizontalScrollBar()->maximum() > 90000);
        QTest::keyClick(rx, Qt::Key_End);
        QCOMPARE(rx->horizontalScrollBar()->value(), rx->horizontalScrollBar()->maximum());
        QVERIFY(!rx->grab().isNull());  // and paints from there without trouble
    }

    // The end of a long line can be scrolled into view however wide its characters are, also when
    // a line with more bytes but narrower characters sets the scrolling range.
    void receiveBoxScrollsToTheEndOfWideLines_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("kana") << QString(200, u'あ');
        QTest::newRow("wide latin") << QString(200, u'W');
        QTest::newRow("below a longer narrow line") << QString(400, u'.') + QStringLiteral("\r\n") + QString(350, u'W');
    }
    void receiveBoxScrollsToTheEndOfWideLines() {
        QFETCH(QString, text);
        Fixture f;
        f.window.show();
        ReceiveView* rx = f.rx();
        rx->appendText(text);
        QScrollBar* h = rx->horizontalScrollBar();
        const qsizetype last = rx->byteCount() - QString(text.back()).toUtf8().size();
        const auto verifyLastShown = [&](const char* how) {
            const QRect shown = rx->characterRect(last);
            QVERIFY2(!shown.isEmpty() && rx->viewport()->rect().contains(shown),
                     qPrintable(QStringLiteral("%1: last character at %2,%3 %4 wide, viewport %5 wide")
                                    .arg(QLatin1StringView(how))
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(rx->viewport()->width())));
        };
        h->setValue(h->maximum());  // the bar dragged to its end
        verifyLastShown("bar at its end");
        h->setValue(0);
        QTest::keyClick(rx, Qt::Key_End, Qt::ControlModifier);  // the caret to the end of the text
        verifyLastShown("Ctrl+End");
        // and the beginning of the line comes back with Home
        QTest::keyClick(rx, Qt::Key_Home);
        QCOMPARE(h->value(), 0);
        QCOMPARE(rx->characterRect(rx->byteCount() - text.section(QStringLiteral("\r\n"), -1).toUtf8().size()).x(), 2);
    }

    void clearButtonsEmptyTheirBox() {
        Fixture f;
        f.tx()->setPlainText(QStringLiteral("t"));
        f.rx()->appendText(u"r");
        f.click(f.get<QPushButton>("cmdRXClear"));
        QCOMPARE(f.rx()->toPlainText(), QString());
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("t"));
        f.click(f.get<QPushButton>("cmdTXClear"));
        QCOMPARE(f.tx()->toPlainText(), QString());
        QCOMPARE(f.window.linkPhase(), short(PhaseIdle));
    }

    // The menus of the edit boxes are Qt's own, in Japanese like the rest of the window once the
    // program has loaded Qt's translation.
    void editMenusInJapanese() {
        const auto entries = [](QMenu& menu) {
            QStringList texts;
            for (const QAction* action : menu.actions()) texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
            return texts;
        };
        {
            // Without Qt's translation the receive box's own menu stays Japanese.
            Fixture f;
            const std::unique_ptr<QMenu> menu = f.rx()->createContextMenu();
            QCOMPARE(entries(*menu), QStringList({QStringLiteral("コピー(&C)"), QStringLiteral("すべて選択(&A)")}));
        }
        const std::unique_ptr<QTranslator> translator(InstallQtTranslation(*qApp));
#ifdef _WIN32
        // The Windows build carries its own copy, found before any file: Kelpra.exe copied alone keeps these.
        QVERIFY(translator);
        QVERIFY2(translator->filePath().startsWith(QString::fromLatin1(QT_BUILT_IN_TRANSLATIONS) + QLatin1Char('/')),
                 qPrintable(translator->filePath()));
#endif
        if (!translator) {
            QSKIP(qPrintable(
                QStringLiteral("%1 is in none of %2 (package qt6-translations-l10n)")
                    .arg(QString::fromLatin1(QT_TRANSLATION_FILE), QtTranslationFolders().join(QStringLiteral(", ")))));
        }
        Fixture f;
        for (QWidget* box :
             {static_cast<QWidget*>(f.host()), static_cast<QWidget*>(f.port()), static_cast<QWidget*>(f.tx())}) {
            auto* line = qobject_cast<QLineEdit*>(box);
            const std::unique_ptr<QMenu> menu(line ? line->createStandardContextMenu()
                                                   : f.tx()->createStandardContextMenu());
            QStringList texts;
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator()) texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
            }
            for (const QString& expected :
                 {QStringLiteral("元に戻す"), QStringLiteral("切り取り"), QStringLiteral("コピー"),
                  QStringLiteral("貼り付け"), QStringLiteral("すべてを選択")}) {
                QVERIFY2(
                    std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(expected); }),
                    qPrintable(box->objectName() + QStringLiteral(": ") + expected + QStringLiteral(" not in ") +
                               texts.join(QStringLiteral(" | "))));
            }
        }
        // The receive box's own menu uses the same words, and copies only a selection.
        f.rx()->appendText(u"受信");
        for (const bool selected : {false, true}) {
            if (selected) f.rx()->selectAll();
            const std::unique_ptr<QMenu> menu = f.rx()->createContextMenu();
            const QStringList texts = entries(*menu);
            QVERIFY2(texts.size() == 2 && texts[0].startsWith(QStringLiteral("コピー")) &&
                         texts[1].startsWith(QStringLiteral("すべてを選択")),
                     qPrintable(texts.join(QStringLiteral(" | "))));
            QCOMPARE(menu->actions().at(0)->isEnabled(), selected);
        }
    }
};

QTEST_MAIN(FrmMainTest)
#include "frm_main_test.moc"
