// Plain-data tests of the phase table, the port reading, the texts, the error mapping and the decoder.
#include "link_phase.hpp"
#include "port_number.hpp"
#include "receive_text.hpp"
#include "status_texts.hpp"
#include "stream_decoder.hpp"
#include "winsock_errors.hpp"

#include <QStringEncoder>
#include <QTest>
#include <cmath>

using namespace kelpra;

// The byte streams of these cases are UTF-8: the system's encoding on Linux. On Windows the system's is
// an ANSI code page, and the cases name UTF-8; the system's own path is checked against its decoder.
#ifdef Q_OS_WIN
constexpr QStringConverter::Encoding UTF8_STREAM = QStringConverter::Utf8;
#else
constexpr QStringConverter::Encoding UTF8_STREAM = QStringConverter::System;
#endif

Q_DECLARE_METATYPE(kelpra::PortReading::Outcome)

class CoreTest : public QObject {
    Q_OBJECT
private slots:
    void linkPhaseIdleFollowsMode() {
        const LinkControls client = LinkControlsFor(PhaseIdle, Mode::Client);
        QCOMPARE(client.startCaption, QStringLiteral("接続"));
        QCOMPARE(client.frameCaption, QStringLiteral("接続先の設定"));
        QCOMPARE(client.hostEnabled, true);
        const LinkControls server = LinkControlsFor(PhaseIdle, Mode::Server);
        QCOMPARE(server.startCaption, QStringLiteral("受信"));
        QCOMPARE(server.frameCaption, QStringLiteral("受信ポートの設定"));
        QCOMPARE(server.hostEnabled, false);
        for (const LinkControls& c : {client, server}) {
            QCOMPARE(c.optTypeEnabled, true);
            QCOMPARE(c.portEnabled, true);
            QCOMPARE(c.startEnabled, true);
            QCOMPARE(c.sendEnabled, false);
            QVERIFY(!c.emptyDataBoxes);
        }
    }

    void linkPhaseTable_data() {
        // phase, start enabled, start caption ("" = keep), send enabled, host (-1 keep, 0 off), empties
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("host");
        QTest::addColumn<bool>("empties");
        QTest::newRow("connecting") << 1 << false << QString() << false << 0 << false;
        QTest::newRow("open") << 2 << true << QStringLiteral("停止") << true << -1 << true;
        QTest::newRow("send done") << 3 << true << QStringLiteral("停止") << true << -1 << false;
        QTest::newRow("sending") << 4 << true << QString() << false << -1 << false;
    }
    void linkPhaseTable() {
        QFETCH(int, phase);
        QFETCH(bool, start);
        QFETCH(QString, caption);
        QFETCH(bool, send);
        QFETCH(int, host);
        QFETCH(bool, empties);
        for (Mode mode : {Mode::Client, Mode::Server}) {
            const LinkControls c = LinkControlsFor(short(phase), mode);
            QCOMPARE(c.optTypeEnabled, false);
            QCOMPARE(c.portEnabled, false);
            QCOMPARE(c.startEnabled, start);
            QCOMPARE(c.startCaption.value_or(QString()), caption);
            QCOMPARE(c.sendEnabled, send);
            QCOMPARE(c.hostEnabled.has_value(), host >= 0);
            if (host >= 0) QCOMPARE(*c.hostEnabled, host != 0);
            QVERIFY(!c.frameCaption.has_value());  // only the idle phase writes the frame caption
            QCOMPARE(c.emptyDataBoxes, empties);
        }
    }

    void linkPhaseUnknownValuesChangeNothing() {
        for (short phase : {short(-1), short(5), short(100)})
            QCOMPARE(LinkControlsFor(phase, Mode::Client), LinkControls{});
    }

    void readNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "50000" << 50000.0;
        QTest::newRow("blanks around") << " 23 " << 23.0;
        QTest::newRow("blanks, tabs, LF inside") << "1 2\t3\n4" << 1234.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("stops at letter") << "80x1" << 80.0;
        QTest::newRow("sign") << "-1" << -1.0;
        QTest::newRow("plus") << "+7" << 7.0;
        QTest::newRow("two signs") << "--5" << 0.0;
        QTest::newRow("one decimal point") << "1.5.7" << 1.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("exponent E") << "1E3" << 1000.0;
        QTest::newRow("exponent d lower") << "25d2" << 2500.0;
        QTest::newRow("exponent sign") << "5E-1" << 0.5;
        QTest::newRow("exponent without digits") << "7E" << 7.0;
        QTest::newRow("hex") << "&H50" << 80.0;
        QTest::newRow("hex lower") << "&hff" << 255.0;
        QTest::newRow("hex stops") << "&H1G" << 1.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        QTest::newRow("octal stops at 8") << "&O78" << 7.0;
        QTest::newRow("ampersand alone") << "&" << 0.0;
        QTest::newRow("full-width digits are no number") << "５０" << 0.0;
        QTest::newRow("comma is no decimal point") << "1,5" << 1.0;
    }
    void readNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ReadNumber(text), value);
    }

    void readNumberHugeIsInfinite() {
        QVERIFY(std::isinf(ReadNumber(u"1E999")));
        QVERIFY(ReadNumber(u"-1E999") < 0);
        QCOMPARE(ReadNumber(u"1E-999"), 0.0);
        // Written without a negative exponent, still far below a double's range; and the other way round.
        QCOMPARE(ReadNumber(QString("0.") + QString(400, u'0') + "1"), 0.0);
        QVERIFY(std::isinf(ReadNumber(QString("1") + QString(400, u'0') + "E-10")));
        QVERIFY(std::isinf(ReadNumber(QString("0.001E400"))));
        QCOMPARE(ReadNumber(u"5E-312"), 5e-312);  // below the normal range, still a double
    }

    void readPort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<kelpra::PortReading::Outcome>("outcome");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("box");
        QTest::newRow("blanks") << " 23 " << PortReading::Valid << 23 << "23";
        QTest::newRow("letters") << "port" << PortReading::Valid << 0 << "0";
        QTest::newRow("12.5 to even") << "12.5" << PortReading::Valid << 12 << "12";
        QTest::newRow("13.5 to even") << "13.5" << PortReading::Valid << 14 << "14";
        QTest::newRow("12.51 up") << "12.51" << PortReading::Valid << 13 << "13";
        QTest::newRow("-0.4 is 0") << "-0.4" << PortReading::Valid << 0 << "0";
        QTest::newRow("65535") << "65535" << PortReading::Valid << 65535 << "65535";
        QTest::newRow("65536") << "65536" << PortReading::OutOfRange << 65536 << "65536";
        QTest::newRow("-1") << "-1" << PortReading::OutOfRange << -1 << "-1";
        QTest::newRow("-0.6") << "-0.6" << PortReading::OutOfRange << -1 << "-1";
        QTest::newRow("hex") << "&H50" << PortReading::Valid << 80 << "80";
        QTest::newRow("exponent") << "1E3" << PortReading::Valid << 1000 << "1000";
        QTest::newRow("leading zeros") << "00080" << PortReading::Valid << 80 << "80";
        QTest::newRow("int32 max") << "2147483647" << PortReading::OutOfRange << 2147483647 << "2147483647";
        QTest::newRow("int32 min") << "-2147483648" << PortReading::OutOfRange << int(-2147483648LL) << "-2147483648";
        QTest::newRow("beyond 32 bits") << " 2147483648x" << PortReading::Overflow << 0 << " 2147483648x";
        QTest::newRow("rounds beyond 32 bits") << "2147483647.5" << PortReading::Overflow << 0 << "2147483647.5";
        QTest::newRow("below 32 bits") << "-2147483649" << PortReading::Overflow << 0 << "-2147483649";
        QTest::newRow("huge exponent") << "1E999" << PortReading::Overflow << 0 << "1E999";
        QTest::newRow("tiny without exponent")
            << QString("0.") + QString(400, u'0') + "1" << PortReading::Valid << 0 << "0";
        QTest::newRow("hex beyond 32 bits") << "&H1FFFFFFFF" << PortReading::Overflow << 0 << "&H1FFFFFFFF";
    }
    void readPort() {
        QFETCH(QString, text);
        QFETCH(kelpra::PortReading::Outcome, outcome);
        QFETCH(int, value);
        QFETCH(QString, box);
        const PortReading r = ReadPort(text);
        QCOMPARE(r.outcome, outcome);
        if (outcome != PortReading::Overflow) QCOMPARE(r.value, value);
        QCOMPARE(r.boxText, box);
    }

    void stateTexts() {
        const char16_t* expected[] = {u"閉じた状態です",
                                      u"開いた状態です",
                                      u"接続要求を待っています",
                                      u"接続がペンディング状態です",
                                      u"ホストの解決処理中です",
                                      u"ホストの解決が完了しました",
                                      u"接続処理中です",
                                      u"接続が完了しました",
                                      u"接続先が閉じようとしています",
                                      u"エラーが発生しました"};
        for (int i = 0; i < 10; ++i) QCOMPARE(SocketStateText(i), QString::fromUtf16(expected[i]));
        for (int outside : {-1, 10, 32767}) QCOMPARE(SocketStateText(outside), QStringLiteral("## 未知の状態 ##"));
    }

    void errorFieldText_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("10049") << 10049 << "10049 アドレス、ポートの設定ができません。";
        QTest::newRow("10060") << 10060 << "10060 タイムアウトです";
        QTest::newRow("11001") << 11001 << "11001 接続先が見つかりません";
        QTest::newRow("11002 as 11001") << 11002 << "11002 接続先が見つかりません";
        QTest::newRow("11004") << 11004 << "11004 接続できません";
        QTest::newRow("10061 unknown") << 10061 << "10061 未知のエラー。別途調べて下さい。";
        QTest::newRow("negative") << -5 << "-5 未知のエラー。別途調べて下さい。";
        QTest::newRow("16-bit wrap") << 65535 << "-1 未知のエラー。別途調べて下さい。";
    }
    void errorFieldText() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(ErrorFieldText(number), text);
    }

    // Every failure Qt reports, from sockets and from name lookups, and the number the window shows.
    void winsockNumbers_data() {
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("ipv4");  // lookups: the name has an IPv4 address
        QTest::addColumn<int>("number");
        using S = QAbstractSocket;
        const auto socket = [](const char* row, S::SocketError error, const char* description, int number) {
            QTest::newRow(row) << false << int(error) << QString::fromLatin1(description) << false << number;
        };
        const auto lookup = [](const char* row, QHostInfo::HostInfoError error, bool ipv4, int number) {
            QTest::newRow(row) << true << int(error) << QString() << ipv4 << number;
        };
        socket("refused", S::ConnectionRefusedError, "Connection refused", 10061);
        socket("host not found", S::HostNotFoundError, "Host not found", 11001);
        socket("timed out", S::SocketTimeoutError, "Connection timed out", 10060);
        socket("reset", S::RemoteHostClosedError, "The remote host closed the connection", 10054);
        socket("in use", S::AddressInUseError, "The bound address is already in use", 10048);
        socket("not available", S::SocketAddressNotAvailableError, "The address is not available", 10049);
        socket("access", S::SocketAccessError, "Permission denied", 10013);
        socket("resources", S::SocketResourceError, "Out of resources", 10055);
        socket("datagram too large", S::DatagramTooLargeError, "", 10040);
        socket("unsupported", S::UnsupportedSocketOperationError, "Unsupported socket operation", 10045);
        socket("operation", S::OperationError, "", 10057);
        socket("would block", S::TemporaryError, "Temporary error", 10035);
        socket("connect meets a port in use", S::NetworkError, "The bound address is already in use", 10048);
        socket("host unreachable", S::NetworkError, "Host unreachable", 10065);
        socket("network unreachable", S::NetworkError, "Network unreachable", 10051);
        socket("other network failure", S::NetworkError, "Network error", 10051);
        socket("unknown", S::UnknownSocketError, "Unknown error", 10004);
        lookup("name not found", QHostInfo::HostNotFound, false, 11001);
        lookup("no answer for now", QHostInfo::UnknownError, false, 11002);
        lookup("no IPv4 address", QHostInfo::NoError, false, 11004);
        lookup("found", QHostInfo::NoError, true, 0);
    }
    void winsockNumbers() {
        QFETCH(bool, lookup);
        QFETCH(int, error);
        QFETCH(QString, description);
        QFETCH(bool, ipv4);
        QFETCH(int, number);
        if (lookup)
            QCOMPARE(WinsockNumberForLookup(QHostInfo::HostInfoError(error), ipv4), number);
        else
            QCOMPARE(WinsockNumberFor(QAbstractSocket::SocketError(error), description), number);
    }

    void decoderJoinsSplitCharacters() {
        const QByteArray bytes = QStringLiteral("aあ𝄞b").toUtf8();  // 1 + 3 + 4 + 1 bytes
        // Every way of cutting the stream in two gives the same text.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            StreamDecoder d(UTF8_STREAM);
            QString text = d.Decode(bytes.left(cut));
            text += d.Decode(bytes.mid(cut));
            text += d.Finish();
            QCOMPARE(text, QStringLiteral("aあ𝄞b"));
        }
        // And byte by byte.
        StreamDecoder d(UTF8_STREAM);
        QString text;
        for (char c : bytes) text += d.Decode(QByteArrayView(&c, 1));
        QCOMPARE(text, QStringLiteral("aあ𝄞b"));
    }

    void receiveTextIndexesLines() {
        ReceiveText t(UTF8_STREAM);
        QCOMPARE(t.LineCount(), 1);
        QCOMPARE(t.Line(0), QString());
        // A CR LF split between appends is still one line end; a lone CR is text.
        for (const char* piece : {"ab", "c\r", "\nde\rf\n", "", "\n", "0123456789"}) t.AppendBytes(piece);
        QCOMPARE(t.Text(), QStringLiteral("abc\r\nde\rf\n\n0123456789"));
        QCOMPARE(t.LineCount(), 4);
        QCOMPARE(t.Line(0), u"abc");
        QCOMPARE(t.Line(1), u"de\rf");
        QCOMPARE(t.Line(2), u"");
        QCOMPARE(t.Line(3), u"0123456789");
        QCOMPARE(t.LineStart(3), qsizetype(11));
        QCOMPARE(t.LongestLine(), qsizetype(3));
        t.AppendBytes("\r");  // the last line may end in a CR that is not yet a line end
        QCOMPARE(t.Line(3), u"0123456789\r");
        // A character split between pieces waits for the rest of its bytes.
        t.AppendBytes("\nx\xE3\x81");
        QCOMPARE(t.Line(4), u"x");
        t.AppendBytes("\x82\n");
        QCOMPARE(t.Line(4), u"xあ");
        QCOMPARE(t.LineCount(), 6);
        t.Clear();
        QCOMPARE(t.Text(), QString());
        QCOMPARE(t.LineCount(), 1);
        QCOMPARE(t.LongestLine(), qsizetype(0));
    }

    // Whatever the pieces and however small the chunks, the box holds what one decoder reading the
    // whole stream gives: split characters whole, bytes that form none as U+FFFD, nothing lost.
    void receiveTextMatchesOneDecoder_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("split characters") << QByteArray(
            "a\xE3\x81\x82\xF0\x9D\x84\x9E"
            "b");
        QTest::newRow("bad bytes") << QByteArray(
            "a\xFF"
            "b\x80\x80"
            "c\xC0\x80"
            "d");
        QTest::newRow("unfinished inside") << QByteArray(
            "x\xE3\x81y\xF0\x9D"
            "z");
        QTest::newRow("unfinished at the end") << QByteArray("x\xF0\x9D\x84");
        QTest::newRow("byte order mark is data") << QByteArray("\xEF\xBB\xBFx\xEF\xBB\xBF");
        QTest::newRow("surrogate, beyond U+10FFFF") << QByteArray(
            "\xED\xA0\x80"
            "a\xF4\x90\x80\x80"
            "b");
        QTest::newRow("lines") << QByteArray("ab\r\nあい\n\xFF\n\n");
        QTest::newRow("noncharacters are characters") << QByteArray("\xEF\xBF\xBE\xEF\xB7\x90");
    }
    void receiveTextMatchesOneDecoder() {
        QFETCH(QByteArray, stream);
        StreamDecoder whole;
        QString expected = whole.Decode(stream);
        expected += whole.Finish();
        const auto check = [&](qsizetype chunk, const QList<QByteArrayView>& pieces) {
            ReceiveText t(QStringConverter::System, chunk);
            for (QByteArrayView piece : pieces) t.AppendBytes(piece);
            t.FinishStream();
            QCOMPARE(t.Text(), expected);
            QCOMPARE(t.Units(), expected.size());
            QCOMPARE(t.LineCount(), expected.count(u'\n') + 1);
            // Any range of units, and the text from the start of the character that holds any byte.
            for (qsizetype from = 0; from <= expected.size(); ++from)
                for (qsizetype to = from; to <= expected.size(); ++to)
                    QCOMPARE(t.TextOfUnits(from, to), expected.mid(from, to - from));
            for (qsizetype offset = 0; offset <= t.Size(); ++offset) {
                const qsizetype start = t.CharStart(offset);
                QCOMPARE(t.Text(start, t.Size()), expected.mid(t.UnitsAt(start)));
            }
        };
        for (qsizetype chunk : {qsizetype(8), ReceiveText::MAX_CHUNK}) {
            for (qsizetype cut = 0; cut <= stream.size(); ++cut)
                check(chunk, {QByteArrayView(stream).first(cut), QByteArrayView(stream).sliced(cut)});
            QList<QByteArrayView> bytes;
            for (qsizetype i = 0; i < stream.size(); ++i) bytes.append(QByteArrayView(stream).sliced(i, 1));
            check(chunk, bytes);
        }
    }

    void receiveTextStreamEnds() {
        ReceiveText t(UTF8_STREAM);
        t.AppendBytes("a\xE3\x81");
        t.RestartStream();  // the old stream's half character ends with it, as U+FFFD
        t.AppendBytes(
            "\x82"
            "b");
        QCOMPARE(t.Text(), QStringLiteral("a\uFFFD\uFFFDb"));
        // Emptying the box keeps the stream: a character it has begun still comes out whole.
        t.AppendBytes("\xE3\x81");
        t.Clear();
        t.AppendBytes("\x82");
        QCOMPARE(t.Text(), QStringLiteral("あ"));
        t.FinishStream();
        t.FinishStream();
        QCOMPARE(t.Text(), QStringLiteral("あ"));
    }

    // A character left unfinished by one stream never joins the next stream's bytes, and the counts
    // describe the text that is there: every question on the box agrees with its Text().
    void receiveTextRestartEndsTheHeldCharacter_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("text");
        QTest::newRow("two-byte lead, continuation")
            << QByteArray("\xDF") << QByteArray("\x97") << QStringLiteral("\uFFFD\uFFFD");
        QTest::newRow("three-byte start, its end")
            << QByteArray("a\xE3\x81") << QByteArray("\x82z") << QStringLiteral("a\uFFFD\uFFFDz");
        QTest::newRow("four-byte start, a whole character")
            << QByteArray("\xF0\x9F\x98") << QByteArray("\xE3\x81\x82") << QStringLiteral("\uFFFD\u3042");
        QTest::newRow("nothing held") << QByteArray("ab") << QByteArray("\x97") << QStringLiteral("ab\uFFFD");
    }
    void receiveTextRestartEndsTheHeldCharacter() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, text);
        for (const QStringConverter::Encoding encoding : {QStringConverter::Utf8, UTF8_STREAM}) {
            ReceiveText t(encoding, 8);
            t.AppendBytes(before);
            t.RestartStream();
            t.AppendBytes(after);
            QCOMPARE(t.Text(), text);
            QCOMPARE(t.Units(), text.size());
            QCOMPARE(t.Text(0, t.Size()), text);
            QCOMPARE(t.TextOfUnits(0, t.Units()), text);
            QCOMPARE(t.UnitsAt(t.Size()), text.size());
            QCOMPARE(t.OffsetOfUnit(text.size() - 1), t.CharStart(t.Size() - 1));
            t.FinishStream();  // nothing is held any more
            QCOMPARE(t.Text(), text);
        }
    }

    void receiveTextInAnotherEncoding() {
        ReceiveText t(QStringConverter::Latin1, 8);
        t.AppendBytes("caf\xE9\nna\xEFve");
        QCOMPARE(t.Text(), QStringLiteral("café\nnaïve"));
        QCOMPARE(t.Line(1), QStringLiteral("naïve"));
        QCOMPARE(t.Size(), qsizetype(12));  // held as UTF-8
    }

    // Lines across chunk boundaries, read back by index and by offset.
    void receiveTextFindsLinesAcrossChunks() {
        QByteArray stream;
        QStringList lines;
        for (int i = 0; i < 300; ++i) {
            const QString line = QString(i % 37, QChar(i % 3 ? u'x' : u'あ')) + QString::number(i);
            lines.append(line);
            stream += line.toUtf8() + (i % 5 ? "\n" : "\r\n");
        }
        lines.append(QString());
        ReceiveText t(UTF8_STREAM, 16);
        for (qsizetype at = 0, step = 1; at < stream.size(); at += step, step = step % 23 + 1)
            t.AppendBytes(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
        QCOMPARE(t.Bytes(0, t.Size()), stream);
        QCOMPARE(t.LineCount(), lines.size());
        qsizetype longest = 0;
        for (qsizetype line = 0; line < lines.size(); ++line) {
            QCOMPARE(t.Line(line), lines[line]);
            for (qsizetype offset = t.LineStart(line); offset < t.LineEnd(line); ++offset)
                QCOMPARE(t.LineOf(offset), line);
            if (line > 0 && t.LineStart(line) - t.LineStart(line - 1) > t.LineStart(longest + 1) - t.LineStart(longest))
                longest = line - 1;
        }
        QCOMPARE(t.LongestLine(), longest);
        // The start of a character, from any of its bytes.
        const qsizetype a = t.LineStart(3);  // line 3 begins with あ
        QCOMPARE(t.CharStart(a + 2), a);
        QCOMPARE(t.CharStart(a + 3), a + 3);
    }

    void receiveTextGivesMemoryBackWhenEmptied() {
        const qsizetype empty = ReceiveText().HeldBytes();
        ReceiveText t(QStringConverter::System, 64);
        for (int i = 0; i < 1000; ++i) t.AppendBytes("0123456789abcdef\n");
        QVERIFY(t.HeldBytes() > empty + 17000);
        t.Clear();
        QCOMPARE(t.HeldBytes(), empty);
    }

    // Only some line starts are kept; every other one is found again from the text, whatever the
    // lengths of the lines around the kept ones and however the chunks cut them.
    void receiveTextFindsEveryLineFromFewMarks_data() {
        QTest::addColumn<QList<int>>("lengths");  // of the lines, line feed included; repeated in turn
        QTest::addColumn<int>("lines");
        QTest::newRow("bare line feeds") << QList<int>{1} << 5000;
        QTest::newRow("around the mark spacing") << QList<int>{1023, 1, 1024, 1025, 2, 2047, 3000, 511} << 40;
        QTest::newRow("short and long") << QList<int>{80, 1, 5000, 3, 700} << 200;
    }
    void receiveTextFindsEveryLineFromFewMarks() {
        QFETCH(QList<int>, lengths);
        QFETCH(int, lines);
        QByteArray stream;
        QList<qsizetype> starts{0};
        for (int i = 0; i < lines; ++i) {
            const int length = lengths[i % lengths.size()];
            stream += QByteArray(length - 1, char('a' + i % 26)) + (i % 3 == 0 && length > 1 ? "\r\n" : "\n");
            if (i % 3 == 0 && length > 1) stream.remove(stream.size() - 3, 1);  // the CR takes a letter's place
            starts.append(stream.size());
        }
        stream += "tail";
        for (qsizetype chunk : {qsizetype(100), ReceiveText::MAX_CHUNK}) {
            ReceiveText t(QStringConverter::System, chunk);
            for (qsizetype at = 0, step = 1; at < stream.size(); at += step, step = step * 3 % 4001 + 1)
                t.AppendBytes(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
            QCOMPARE(t.LineCount(), starts.size());
            for (qsizetype line = 0; line < starts.size(); ++line) {
                QCOMPARE(t.LineStart(line), starts[line]);
                QCOMPARE(t.LineOf(starts[line]), line);
                if (starts[line] > 0) QCOMPARE(t.LineOf(starts[line] - 1), line - 1);
                const qsizetype next = line + 1 < starts.size() ? starts[line + 1] : stream.size() + 1;
                QCOMPARE(t.LineOf((starts[line] + next) / 2), line);
                // The line's text: without its LF, and without a CR right before the LF.
                QByteArray text = stream.mid(starts[line], next - 1 - starts[line]);
                if (line + 1 < starts.size() && text.endsWith('\r')) text.chop(1);
                QCOMPARE(t.Line(line).toUtf8(), text);
            }
            QCOMPARE(t.LineOf(t.Size()), starts.size() - 1);
        }
    }

    // Offsets in UTF-16 units, as a reader counts them, against the bytes: characters of one to four
    // bytes and bytes that form none, over many unit marks and chunk ends.
    void receiveTextCountsUnits() {
        struct Piece {
            QByteArray bytes;
            qsizetype units;
        };
        const Piece pieces[] = {{"a", 1},    {"\n", 1},   {"あ", 1},   {"\xF0\x9D\x84\x9E", 2},
                                {"\xFF", 1}, {"\xC0", 1}, {"\x80", 1}, {"\xED\xA0\x80", 3}};
        QByteArray stream;
        QList<qsizetype> unitStarts;  // byte offset of the character that holds each unit
        quint32 seed = 7;
        while (stream.size() < 6 * ReceiveText::UNIT_MARK_SPACING) {
            seed = seed * 1103515245 + 12345;
            const Piece& piece = pieces[(seed >> 16) % std::size(pieces)];
            // A run of ASCII now and then, so that marks fall into it as well.
            const int repeat = (seed >> 8) % 16 == 0 ? 3000 : 1;
            for (int r = 0; r < repeat; ++r) {
                for (qsizetype u = 0; u < piece.units; ++u)
                    unitStarts.append(piece.units == 2 ? stream.size() : stream.size() + u);
                stream += piece.bytes;
            }
        }
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString expected = decoder.decode(stream);
        QCOMPARE(expected.size(), unitStarts.size());
        ReceiveText t(UTF8_STREAM, 1000);
        for (qsizetype at = 0, step = 1; at < stream.size(); at += step, step = step * 5 % 997 + 1)
            t.AppendBytes(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
        QCOMPARE(t.Size(), stream.size());  // bytes that form no character are kept as they came
        QCOMPARE(t.Units(), expected.size());
        for (qsizetype unit = 0; unit < expected.size(); ++unit) {
            QCOMPARE(t.OffsetOfUnit(unit), unitStarts[unit]);
            if (unit == 0 || unitStarts[unit] != unitStarts[unit - 1]) QCOMPARE(t.UnitsAt(unitStarts[unit]), unit);
        }
        QCOMPARE(t.OffsetOfUnit(expected.size()), stream.size());
        QCOMPARE(t.UnitsAt(stream.size()), expected.size());
        for (qsizetype from = 0; from < expected.size(); from += 997) {
            for (qsizetype length : {0, 1, 2, 3, 5000, 20000}) {
                QCOMPARE(t.TextOfUnits(from, from + length), expected.mid(from, length));
                // As many whole characters as fit in the units, from the start of a character.
                const qsizetype start = unitStarts[from];
                const qsizetype target = unitStarts.indexOf(start) + length;
                QCOMPARE(t.AdvanceUnits(start, length),
                         target < unitStarts.size() ? unitStarts[target] : stream.size());
            }
        }
    }

    // What the box holds per byte received, whatever the bytes (the same count the benchmark shows).
    void receiveTextHoldsLittleMoreThanTheBytes_data() {
        QTest::addColumn<QByteArray>("pattern");
        QTest::newRow("80-character lines") << QByteArray(79, 'x') + '\n';
        QTest::newRow("bare line feeds") << QByteArray(64, '\n');
        QTest::newRow("bytes that form no character") << QByteArray(64, '\xFF');
        QTest::newRow("lone continuation bytes and lines") << QByteArray("\x80\x80\n\xFF\n");
    }
    void receiveTextHoldsLittleMoreThanTheBytes() {
        QFETCH(QByteArray, pattern);
        const qsizetype total = 24 * 1024 * 1024;
        QByteArray block;
        while (block.size() < 1024 * 1024) block += pattern;
        ReceiveText t(UTF8_STREAM);
        for (qsizetype sent = 0; sent < total; sent += block.size()) t.AppendBytes(block);
        QVERIFY2(t.HeldBytes() <= total * 3 / 2, qPrintable(QString::number(double(t.HeldBytes()) / double(total))));
    }

    // In the system's own encoding, however the stream is cut: a lead byte whose second byte is a line feed
    // forms no character, and the line feed stays.
    void decoderOfTheSystemCodePage() {
        const struct {
            QByteArray kana;  // "あ" in that code page
            QString text;     // what "a\x82\nb\x82\xA0" reads as
        } known[] = {
            {"\xE3\x81\x82", QStringLiteral("a\uFFFD\nb\uFFFD\uFFFD")},  // UTF-8
            {"\x82\xA0", QStringLiteral("a\uFFFD\nbあ")},                // code page 932
        };
        const QByteArray kana = QStringEncoder(QStringConverter::System).encode(u"あ");
        const QString* text = nullptr;
        for (const auto& page : known)
            if (page.kana == kana) text = &page.text;
        if (!text) QSKIP("the system's code page has no kana (Windows: run in a Japanese locale)");
        const QByteArray bytes("a\x82\nb\x82\xA0");
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            StreamDecoder d;
            QString got = d.Decode(bytes.left(cut));
            got += d.Decode(bytes.mid(cut));
            got += d.Finish();
            QCOMPARE(got, *text);
        }
        StreamDecoder d;
        QString got;
        for (char c : bytes) got += d.Decode(QByteArrayView(&c, 1));
        QCOMPARE(got + d.Finish(), *text);
    }

    void decoderKeepsEverything() {
        StreamDecoder d(UTF8_STREAM);
        // Invalid bytes become U+FFFD; a leading byte order mark is data, not swallowed.
        QCOMPARE(d.Decode(QByteArray("\xEF\xBB\xBFx\xFFy")), QStringLiteral("\uFEFFx\uFFFDy"));
        // An unfinished character at the end of the stream is shown, not dropped.
        QCOMPARE(d.Decode(QByteArray("z\xE3\x81")), QStringLiteral("z"));
        QCOMPARE(d.Finish(), QStringLiteral("\uFFFD"));
        QCOMPARE(d.Finish(), QString());
        // A restart forgets the old stream's half character.
        QCOMPARE(d.Decode(QByteArray("\xE3")), QString());
        d.Restart();
        QCOMPARE(d.Decode(QByteArray("ok")), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(CoreTest)
#include "core_test.moc"
