// The window's reaction to each notification of its socket component, driven through a link of the
// test's own: no sockets, no waiting for the network, and failures that a real socket gives only by chance.
#include "frm_main.hpp"
#include "link.hpp"
#include "link_phase.hpp"
#include "message_service.hpp"
#include "receive_view.hpp"
#include "status_texts.hpp"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace kelpra;

namespace {

const QHostAddress SERVER_BIND(QStringLiteral("127.9.8.7"));     // where the window's server would listen
const QHostAddress CONNECTION_END(QStringLiteral("127.1.2.3"));  // this end of the client's connection

// Records every call of the window in order, answers with prepared results, and holds the data that
// has "arrived" until the window takes it. The test emits the notifications itself.
class FakeLink final : public Link {
public:
    void SetProtocolTcp() override { calls << QStringLiteral("tcp"); }
    int State() const override { return state; }
    void SetRemoteHost(const QString& host) override { calls << QStringLiteral("host ") + host; }
    void SetRemotePort(qint32 port) override { calls << QStringLiteral("remote port %1").arg(port); }
    void SetLocalPort(qint32 port) override { calls << QStringLiteral("local port %1").arg(port); }
    void SetBindAddress(const QHostAddress& address) override { calls << QStringLiteral("bind ") + address.toString(); }
    QHostAddress LocalAddress() const override { return localAddress; }
    int ConnectRemote() override { return Started(QStringLiteral("connect"), sckConnecting, connectFails); }
    int Listen() override { return Started(QStringLiteral("listen"), sckListening, listenFails); }
    int Accept(qint32 requestId) override {
        return Started(QStringLiteral("accept %1").arg(requestId), sckConnected, acceptFails);
    }
    int SendData(const QByteArray& bytes) override {
        calls << QStringLiteral("send ") + QString::fromUtf8(bytes);
        if (sendFails != 0 && sendFailureBreaks) state = sckError;
        return sendFails;
    }
    qint64 GetData(char* into, qint64 max) override {
        const qint64 n = std::min(max, qint64(arrived.size()));
        std::copy_n(arrived.constData(), n, into);
        arrived.remove(0, n);
        ++reads;
        return n;
    }
    void CloseSocket() override {
        calls << QStringLiteral("close");
        state = sckClosed;
    }

    // The notifications, as the real component gives them.
    void Arrive(const QByteArray& bytes) {
        arrived += bytes;
        emit DataArrival(qint32(arrived.size()));
    }

    int state = sckClosed;
    QHostAddress localAddress;
    QStringList calls;
    QByteArray arrived;
    int reads = 0;
    int connectFails = 0, listenFails = 0, acceptFails = 0, sendFails = 0;
    bool sendFailureBreaks = false;  // whether a failed send leaves the link in state 9

private:
    int Started(const QString& call, int next, int failure) {
        calls << call;
        state = failure != 0 ? int(sckError) : next;
        return failure;
    }
};

class NoMessages : public MessageService {
public:
    void Warning(QWidget*, const QString& title, const QString& text) override {
        shown.append(title + QLatin1Char('|') + text);
    }
    QStringList shown;
};

// These cases send and receive UTF-8: the system's encoding on Linux. On Windows (an ANSI code page)
// the window is told to use UTF-8; frm_main_test has a case of the system's own code page.
#ifdef Q_OS_WIN
constexpr QStringConverter::Encoding UTF8_WIRE = QStringConverter::Utf8;
#else
constexpr QStringConverter::Encoding UTF8_WIRE = QStringConverter::System;
#endif

// Adds "name: text" to `clipped` when the text does not fit the box `w` shows it in, measured in the font the
// platform really draws with.
void CheckFits(QStringList& clipped, QWidget* w, const QString& text) {
    const QFontMetrics metrics(w->font());
    int room = w->width();
    int height = w->height();
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        const int frame =
            line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line) : 0;
        const QMargins margins = line->textMargins() + line->contentsMargins();
        room -= 2 * frame + margins.left() + margins.right() + 4;  // and the box's own 2 px on each side
        height -= 2 * frame + margins.top() + margins.bottom();
    } else if (qobject_cast<QGroupBox*>(w) != nullptr) {
        room -= 12;  // the frame's corner and a little air
        height = metrics.height();
    } else if (qobject_cast<QPushButton*>(w) != nullptr) {
        room -= 6;  // frame and a little air on each side
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        room -= radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, radio) +
                radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, radio);
    }
    const int needed = metrics.horizontalAdvance(text);
    if (needed > room || metrics.height() > height)
        clipped << QStringLiteral("%1: %2 (%3x%4 px in %5x%6)")
                       .arg(w->objectName(), text)
                       .arg(needed)
                       .arg(metrics.height())
                       .arg(room)
                       .arg(height);
}

struct Fixture {
    Fixture() : link(new FakeLink), window(messages, std::unique_ptr<Link>(link), SERVER_BIND, nullptr, UTF8_WIRE) {
        link->localAddress = CONNECTION_END;
    }

    template <typename T>
    T* get(const char* name) {
        T* w = window.findChild<T*>(QLatin1StringView(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QPushButton* start() { return get<QPushButton>("cmdStart"); }
    QPushButton* send() { return get<QPushButton>("cmdTXSend"); }
    QLineEdit* error() { return get<QLineEdit>("txtSockError"); }
    QLineEdit* stat() { return get<QLineEdit>("txtSockStat"); }
    QPlainTextEdit* tx() { return get<QPlainTextEdit>("txtTXData"); }
    ReceiveView* rx() { return get<ReceiveView>("txtRXData"); }
    short phase() const { return window.linkPhase(); }

    // Client mode, connected to host:port.
    void connectClient() {
        get<QLineEdit>("txtHostName")->setText(QStringLiteral("peer.example"));
        get<QLineEdit>("txtPortNum")->setText(QStringLiteral("4000"));
        start()->click();
        emit link->Connect();
        link->calls.clear();
    }
    // Server mode, listening on port.
    void startServer() {
        get<QRadioButton>("optType_1")->click();
        get<QLineEdit>("txtPortNum")->setText(QStringLiteral("5000"));
        start()->click();
        link->calls.clear();
    }

    NoMessages messages;
    FakeLink* link;  // owned by the window
    frmMain window;
};

}  // namespace

class FrmMainFakeLinkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InstallFontSubstitutions(); }  // the fonts the program gets

    void theWindowOwnsTheLinkItWasGiven() {
        Fixture f;
        QCOMPARE(f.window.findChild<Link*>(QStringLiteral("Winsock1")), static_cast<Link*>(f.link));
        QCOMPARE(f.link->parent(), &f.window);
        QCOMPARE(f.link->calls, QStringList{QStringLiteral("tcp")});
    }

    void clientStartThenConnect() {
        Fixture f;
        f.tx()->setPlainText(QStringLiteral("typed early"));
        f.get<QLineEdit>("txtHostName")->setText(QStringLiteral(" peer.example "));
        f.get<QLineEdit>("txtPortNum")->setText(QStringLiteral("4000"));
        f.start()->click();
        QCOMPARE(f.link->calls, (QStringList{QStringLiteral("tcp"), QStringLiteral("host  peer.example "),
                                             QStringLiteral("remote port 4000"), QStringLiteral("local port 0"),
                                             QStringLiteral("connect")}));
        QCOMPARE(f.phase(), short(PhaseConnecting));
        QVERIFY(!f.start()->isEnabled() && !f.send()->isEnabled());

        emit f.link->Connect();
        QCOMPARE(f.phase(), short(PhaseOpen));
        QCOMPARE(f.tx()->toPlainText(), QString());  // emptied on connect
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        QVERIFY(f.start()->isEnabled() && f.send()->isEnabled());
    }

    // Every piece is shown as it comes, a character split between arrivals once it is whole, and
    // all of an arrival is taken, also one bigger than the room the box has at hand.
    void arrivalsAppend() {
        Fixture f;
        f.connectClient();
        f.link->state = Link::sckConnected;
        const std::pair<QByteArray, QString> pieces[] = {
            {"ab", QStringLiteral("ab")},           {"\r", QStringLiteral("ab\r")},
            {"\n\xE3", QStringLiteral("ab\r\n")},   {"\x81", QStringLiteral("ab\r\n")},
            {"\x82z", QStringLiteral("ab\r\nあz")},
        };
        for (const auto& [piece, shown] : pieces) {
            f.link->Arrive(piece);
            QCOMPARE(f.rx()->toPlainText(), shown);
        }
        const QByteArray big = QByteArray("0123456789").repeated(30000);
        f.link->reads = 0;
        f.link->Arrive(big);
        QCOMPARE(f.link->arrived, QByteArray());
        QVERIFY(f.link->reads > 1);
        QCOMPARE(f.rx()->toPlainText(), QStringLiteral("ab\r\nあz") + QString::fromLatin1(big));
        QCOMPARE(f.phase(), short(PhaseOpen));  // an arrival changes no phase
    }

    // The peer of a client closes: the window closes and listens again, on the address its connection
    // had here and on a port the system chooses (the local port stays 0 from the connect).
    void clientPeerCloses() {
        Fixture f;
        f.connectClient();
        f.link->state = Link::sckConnected;
        f.link->Arrive("x\xE3\x81");  // an unfinished character: the end of the stream shows it
        f.link->state = Link::sckClosing;
        emit f.link->Close();
        QCOMPARE(f.link->calls,
                 (QStringList{QStringLiteral("bind 127.1.2.3"), QStringLiteral("close"), QStringLiteral("listen")}));
        QCOMPARE(f.rx()->toPlainText(), QStringLiteral("x\uFFFD"));
        QCOMPARE(f.phase(), short(PhaseOpen));
        QCOMPARE(f.start()->text(), QStringLiteral("停止"));
        QCOMPARE(f.error()->text(), QStringLiteral("エラー内容"));
    }

    void serverPeerClosesAndTheNextIsTaken() {
        Fixture f;
        f.tx()->setPlainText(QStringLiteral("old"));
        f.get<QRadioButton>("optType_1")->click();
        f.get<QLineEdit>("txtPortNum")->setText(QStringLiteral("5000"));
        f.start()->click();
        QCOMPARE(f.link->calls.mid(1), (QStringList{QStringLiteral("bind 127.9.8.7"), QStringLiteral("local port 5000"),
                                                    QStringLiteral("listen")}));
        QCOMPARE(f.phase(), short(PhaseOpen));
        QCOMPARE(f.tx()->toPlainText(), QString());
        f.link->calls.clear();

        f.tx()->setPlainText(QStringLiteral("kept"));
        emit f.link->ConnectionRequest(7);  // listening: the listening ends, the request is taken
        QCOMPARE(f.link->calls, (QStringList{QStringLiteral("close"), QStringLiteral("accept 7")}));
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("kept"));  // accepting empties nothing
        f.link->Arrive("one");
        f.link->calls.clear();

        emit f.link->Close();  // the local port is not set anew: the one entered
        QCOMPARE(f.link->calls, (QStringList{QStringLiteral("close"), QStringLiteral("listen")}));
        QCOMPARE(f.link->state, int(Link::sckListening));
        f.link->calls.clear();
        f.link->state = Link::sckClosed;
        emit f.link->ConnectionRequest(8);  // a closed link is not closed again
        QCOMPARE(f.link->calls, QStringList{QStringLiteral("accept 8")});
        f.link->Arrive("two");
        QCOMPARE(f.rx()->toPlainText(), QStringLiteral("onetwo"));
        QCOMPARE(f.phase(), short(PhaseOpen));
    }

    // Operations that fail at once are shown in the error field like a reported failure, and the window
    // returns to the start: a listen again after a close, an accept, a connect, a listen.
    void immediateFailures_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("listen again after a close")
            << "relisten" << 10048 << QStringLiteral("10048 未知のエラー。別途調べて下さい。");
        QTest::newRow("accept") << "accept" << 10057 << QStringLiteral("10057 未知のエラー。別途調べて下さい。");
        QTest::newRow("connect") << "connect" << 10049 << QStringLiteral("10049 アドレス、ポートの設定ができません。");
        QTest::newRow("listen") << "listen" << 10048 << QStringLiteral("10048 未知のエラー。別途調べて下さい。");
    }
    void immediateFailures() {
        QFETCH(QString, what);
        QFETCH(int, number);
        QFETCH(QString, shown);
        Fixture f;
        if (what == QLatin1StringView("connect")) {
            f.link->connectFails = number;
            f.start()->click();
        } else if (what == QLatin1StringView("listen")) {
            f.link->listenFails = number;
            f.startServer();
        } else if (what == QLatin1StringView("accept")) {
            f.startServer();
            f.link->acceptFails = number;
            emit f.link->ConnectionRequest(1);
        } else {
            f.connectClient();
            f.link->listenFails = number;
            emit f.link->Close();
        }
        QCOMPARE(f.error()->text(), shown);
        QCOMPARE(f.phase(), short(PhaseIdle));
        QCOMPARE(f.link->state, int(Link::sckError));
        QVERIFY(f.start()->isEnabled() && !f.send()->isEnabled());
    }

    // The error notification: its number and message, the start again, and the socket left as it is.
    void errorNotification_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("time-out") << 10060 << QStringLiteral("10060 タイムアウトです");
        QTest::newRow("host not found") << 11001 << QStringLiteral("11001 接続先が見つかりません");
        QTest::newRow("lookup failed for now") << 11002 << QStringLiteral("11002 接続先が見つかりません");
        QTest::newRow("no address record") << 11004 << QStringLiteral("11004 接続できません");
        QTest::newRow("refused") << 10061 << QStringLiteral("10061 未知のエラー。別途調べて下さい。");
        QTest::newRow("negative as 16 bits") << -2 << QStringLiteral("-2 未知のエラー。別途調べて下さい。");
    }
    void errorNotification() {
        QFETCH(int, number);
        QFETCH(QString, shown);
        Fixture f;
        f.get<QLineEdit>("txtPortNum")->setText(QStringLiteral("4000"));
        f.start()->click();
        f.link->calls.clear();
        f.link->state = Link::sckError;
        emit f.link->Error(qint16(number), QStringLiteral("not shown"));
        QCOMPARE(f.error()->text(), shown);
        QCOMPARE(f.phase(), short(PhaseIdle));
        QCOMPARE(f.start()->text(), QStringLiteral("接続"));
        QCOMPARE(f.link->calls, QStringList());  // not closed here
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("エラーが発生しました"), 1500);
        QCOMPARE(f.error()->text(), shown);  // a tick in state 9 leaves it
        f.start()->click();                  // the next start closes the failed socket first
        QCOMPARE(f.link->calls.value(0), QStringLiteral("close"));
    }

    void sendAndItsNotifications() {
        Fixture f;
        f.connectClient();
        f.link->state = Link::sckConnected;
        f.tx()->setPlainText(QStringLiteral("abc"));
        f.send()->click();
        QCOMPARE(f.link->calls, QStringList{QStringLiteral("send abc")});
        QCOMPARE(f.phase(), short(PhaseSending));
        QVERIFY(!f.send()->isEnabled());
        emit f.link->SendProgress(1, 2);  // changes nothing
        QCOMPARE(f.phase(), short(PhaseSending));
        emit f.link->SendComplete();
        QCOMPARE(f.phase(), short(PhaseSendDone));
        QVERIFY(f.send()->isEnabled());
        QCOMPARE(f.tx()->toPlainText(), QStringLiteral("abc"));
    }

    // A send refused at once: without a connection the window only says so and keeps listening;
    // a send that breaks the socket is a failure like a reported one.
    void sendRefusedAtOnce() {
        Fixture f;
        f.startServer();
        f.tx()->setPlainText(QStringLiteral("nobody yet"));
        f.link->sendFails = 10057;
        f.send()->click();
        QCOMPARE(f.error()->text(), QStringLiteral("10057 未知のエラー。別途調べて下さい。"));
        QCOMPARE(f.phase(), short(PhaseOpen));
        QCOMPARE(f.link->state, int(Link::sckListening));
        QVERIFY(f.send()->isEnabled());

        f.link->sendFailureBreaks = true;
        f.link->sendFails = 10054;
        f.send()->click();
        QCOMPARE(f.error()->text(), QStringLiteral("10054 未知のエラー。別途調べて下さい。"));
        QCOMPARE(f.phase(), short(PhaseIdle));
    }

    // A state number the table does not know shows as unknown.
    void unknownStateShown() {
        Fixture f;
        f.link->state = 42;
        QTRY_COMPARE_WITH_TIMEOUT(f.stat()->text(), QStringLiteral("## 未知の状態 ##"), 1500);
        QCOMPARE(f.window.lastShownState(), short(42));
        QCOMPARE(f.error()->text(), QString());
    }

    // Every text the window can show fits its box in the font really used (whole-pixel advances under GDI,
    // fractional ones on Linux): the state, the error, each caption of the start button and the frame.
    void textsFitTheirBoxes() {
        Fixture f;
        QStringList clipped;
        for (QLabel* label : f.window.findChildren<QLabel*>()) CheckFits(clipped, label, label->text());
        for (QRadioButton* radio : f.window.findChildren<QRadioButton*>()) CheckFits(clipped, radio, radio->text());
        for (const char* name : {"cmdTXSend", "cmdTXClear", "cmdRXClear"})
            CheckFits(clipped, f.get<QPushButton>(name), f.get<QPushButton>(name)->text());
        CheckFits(clipped, f.get<QGroupBox>("fraType"), f.get<QGroupBox>("fraType")->title());
        for (Mode mode : {Mode::Client, Mode::Server}) {
            for (short phase = PhaseIdle; phase <= PhaseSending; ++phase) {
                const LinkControls c = LinkControlsFor(phase, mode);
                if (c.startCaption) CheckFits(clipped, f.start(), *c.startCaption);
                if (c.frameCaption) CheckFits(clipped, f.get<QGroupBox>("fraNwSet"), *c.frameCaption);
            }
        }
        for (int state = 0; state <= 10; ++state) CheckFits(clipped, f.stat(), SocketStateText(state));
        // The known failures, and an unknown one with as many digits as any socket error.
        for (int number : {10049, 10060, 11001, 11004, 10054}) CheckFits(clipped, f.error(), ErrorFieldText(number));
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(" | "))));

        // The title's filled background stays inside the box drawn around it.
        const QWidget* title = f.get<QLabel>("Label1");
        const auto* box = f.get<QFrame>("Label2");
        const QRect inside = box->geometry().marginsRemoved(QMargins(1, 1, 1, 1) * box->lineWidth());
        QVERIFY2(inside.contains(title->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(title->x())
                                                                    .arg(title->y())
                                                                    .arg(title->width())
                                                                    .arg(title->height())));
    }

    void stopClosesTheLink() {
        Fixture f;
        f.connectClient();
        f.link->state = Link::sckConnected;
        f.start()->click();
        QCOMPARE(f.link->calls, (QStringList{QStringLiteral("close"), QStringLiteral("close")}));
        QCOMPARE(f.phase(), short(PhaseIdle));
        QCOMPARE(f.start()->text(), QStringLiteral("接続"));
    }
};

QTEST_MAIN(FrmMainFakeLinkTest)
#include "frm_main_fake_link_test.moc"
