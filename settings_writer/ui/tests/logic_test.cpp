// The window-free logic: dialog units, field checks, byte caps, the writer's command, the
// application name and the stored connection options.
#include <QtTest>

#include <cstring>
#include <map>
#include <utility>

#include "byte_cap.hpp"
#include "dialog_template.hpp"
#include "firmware_launcher.hpp"
#include "main_settings_window.hpp"
#include "option_store.hpp"
#include "test_support.hpp"
#include "value_checks.hpp"

#ifdef Q_OS_WIN
#include "registry_probe.hpp"
#endif

using namespace zirkconf;
using namespace zirkconf::ui;

namespace {

// An in-memory "Option" section.
class MemoryStore final : public OptionStore {
public:
    // A name never written reads as nullopt, the same as a value missing from a real store.
    std::optional<std::int32_t> ReadInt(const char* name) override {
        const auto it = ints.find(name);
        return it == ints.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
    }
    std::optional<std::string> ReadText(const char* name) override {
        const auto it = texts.find(name);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Writing overwrites any earlier value under the same name.
    void WriteInt(const char* name, std::int32_t value) override { ints[name] = value; }
    void WriteText(const char* name, const std::string& value) override { texts[name] = value; }

    // Public, so tests seed values before a load and inspect them after a save.
    std::map<std::string, std::int32_t> ints;
    std::map<std::string, std::string> texts;
};

}  // namespace

class LogicTest : public QObject {
    Q_OBJECT

private slots:
    void dialogUnits_data();
    void dialogUnits();
    void unsignedField_data();
    void unsignedField();
    void rangeAndLengthMessages();
    void byteCap_data();
    void byteCap();
    void writerCommand_data();
    void writerCommand();
    void writerFoundCaseInsensitively();
    void writerStartFailureIsTold();
    void applicationName_data();
    void applicationName();
    void connectionOptionsLoad_data();
    void connectionOptionsLoad();
    void connectionOptionsSave();
    void settingsStoreFileFollowsApplicationName();
#ifdef Q_OS_WIN
    void registryValueTypes();
#endif
};

// The expected pixels follow du × base x / 4 and du × base y / 8, rounded to nearest. Example,
// 6x12 row: 283·6/4 = 424.5 and 283·12/8 = 424.5, both give 425.
void LogicTest::dialogUnits_data() {
    QTest::addColumn<int>("latinWidth");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<int>("du");
    QTest::addColumn<int>("px");
    QTest::addColumn<int>("py");
    // 52 letters of 6 px on average: base x 6; a 12 px high font: base y 12.
    QTest::newRow("6x12 font") << 312 << 12 << 6 << 12 << 283 << 425 << 425;
    // 364 / 26 = 14, (14 + 1) / 2 = 7; pixels are 297·7/4 = 519.75 → 520 and 297·13/8 = 482.625 →
    // 483.
    QTest::newRow("7x13 font") << 364 << 13 << 7 << 13 << 297 << 520 << 483;
    // (sum / 26 + 1) / 2 rounds the average half up: 5.5 px becomes 6.
    QTest::newRow("rounded average") << 286 << 16 << 6 << 16 << 1 << 2 << 2;
    // 260 / 26 = 10, (10 + 1) / 2 = 5; 3·5/4 = 3.75 → 4 and 3·13/8 = 4.875 → 5.
    QTest::newRow("odd units") << 260 << 13 << 5 << 13 << 3 << 4 << 5;
}

void LogicTest::dialogUnits() {
    QFETCH(int, latinWidth);
    QFETCH(int, height);
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(int, du);
    QFETCH(int, px);
    QFETCH(int, py);
    const BaseUnits units = BaseUnitsFromMetrics(latinWidth, height);
    QCOMPARE(units.x, baseX);
    QCOMPARE(units.y, baseY);
    // The same value for all four edges, so x must equal width and y must equal height.
    const PixelRect rect = MapDialogRect(units, du, du, du, du);
    QCOMPARE(rect.x, px);
    QCOMPARE(rect.width, px);
    QCOMPARE(rect.y, py);
    QCOMPARE(rect.height, py);
    // −15 / 4 is −3.75, which rounds to −4.
    QCOMPARE(MulDiv(-3, 5, 4), -4);  // half away from zero, also below zero
}

// Only decimal digits with an optional plus and surrounding blanks or tabs count as a number. A
// leading minus, inner blanks, a hex prefix or a trailing letter make it no number.
void LogicTest::unsignedField_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<uint>("value");
    QTest::newRow("empty") << QByteArray("") << false << 0u;
    QTest::newRow("letters") << QByteArray("abc") << false << 0u;
    QTest::newRow("minus") << QByteArray("-5") << false << 0u;
    QTest::newRow("plus") << QByteArray("+5") << true << 5u;
    QTest::newRow("blanks around") << QByteArray(" 23 ") << true << 23u;
    QTest::newRow("tabs around") << QByteArray("\t23\t") << true << 23u;
    QTest::newRow("inner blank") << QByteArray("2 3") << false << 0u;
    QTest::newRow("only blanks") << QByteArray("   ") << false << 0u;
    QTest::newRow("plus alone") << QByteArray("+") << false << 0u;
    QTest::newRow("hex") << QByteArray("0x17") << false << 0u;
    QTest::newRow("trailing letter") << QByteArray("23a") << false << 0u;
    QTest::newRow("zero") << QByteArray("0") << true << 0u;
    QTest::newRow("largest") << QByteArray("4294967295") << true << 4294967295u;
    // Twenty digits do not make the text invalid; the value is clamped to the 32-bit maximum.
    QTest::newRow("saturates") << QByteArray("99999999999999999999") << true << 4294967295u;
    // Only the first 31 bytes are read: a letter at byte 32 is never seen.
    QTest::newRow("31 bytes read") << (QByteArray(29, ' ') + "12" + "x") << true << 12u;
    // 30 blanks plus "123" is 33 bytes; the 31 read end after the "1", so the value is 1.
    QTest::newRow("31 bytes cut the digits") << (QByteArray(30, ' ') + "123") << true << 1u;
}

void LogicTest::unsignedField() {
    QFETCH(QByteArray, text);
    QFETCH(bool, isNumber);
    QFETCH(uint, value);
    // The QByteArray is handed on as raw bytes, so the blank and tab rows reach the parser
    // unchanged.
    const auto parsed = ParseUnsignedField(text.toStdString());
    QCOMPARE(parsed.has_value(), isNumber);
    if (isNumber) QCOMPARE(*parsed, value);
}

void LogicTest::rangeAndLengthMessages() {
    // Non-numeric text gets one message; a number outside the bounds gets another that names both
    // bounds.
    QCOMPARE(CheckUnsignedInRange("abc", 1, 65535).message, std::string("正の整数を入力してください。"));
    QCOMPARE(CheckUnsignedInRange("0", 1, 65535).message, std::string("1 から 65535 までの整数を入力してください。"));
    QCOMPARE(CheckUnsignedInRange("99", 100, 65535).message,
             std::string("100 から 65535 までの整数を入力してください。"));
    // Saturated to 4294967295, which the range then refuses.
    QVERIFY(!CheckUnsignedInRange("4294967296", 1, 65535).ok);
    QVERIFY(CheckUnsignedInRange("65535", 100, 65535).ok);
    // The window's 16-bit members: a number past 16 bits is refused with the range message, never cut.
    const struct {
        const char* text;
        bool ok;
        std::uint16_t value;
        const char* message;
    } sixteen[] = {
        {"65535", true, 65535, ""},
        {" +100 ", true, 100, ""},
        {"65536", false, 0, "1 から 65535 までの整数を入力してください。"},
        {"65559", false, 0, "1 から 65535 までの整数を入力してください。"},  // 23 once cut to 16 bits
        {"4294967296", false, 0, "1 から 65535 までの整数を入力してください。"},
        {"-1", false, 0, "正の整数を入力してください。"},
    };
    for (const auto& c : sixteen) {
        const Field16Check check = CheckUnsigned16InRange(c.text, 1, 65535);
        // The row's text names the failing case in the test output.
        QVERIFY2(check.ok == c.ok && check.value == c.value && check.message == c.message, c.text);
    }
    // 17 bytes against a cap of 16 is refused with the cap in the message; exactly 16 passes.
    QCOMPARE(CheckLength(std::string(17, 'a'), 16).message, std::string("16 文字以内で入力してください。"));
    QVERIFY(CheckLength(std::string(16, 'a'), 16).ok);
    // Only placeholders with an argument are replaced; %3 has none and stays as written.
    QCOMPARE(FormatMessage("%1-%2-%3", {"a", "b"}), std::string("a-b-%3"));
}

// before is the text prior to the edit, after the text the edit produced and cursor its position.
// kept and keptCursor are what ApplyByteCap leaves with a cap of cap bytes.
void LogicTest::byteCap_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("keptCursor");
    QTest::newRow("fits") << "abc"
                          << "abcd" << 4 << 4 << "abcd" << 4;
    QTest::newRow("17th refused") << QString(16, 'a') << QString(16, 'a') + "b" << 17 << 16 << QString(16, 'a') << 16;
    // "1234" was pasted between "a" and "b"; with 4 bytes only "12" fits, and the cursor lands
    // after it at 3.
    QTest::newRow("paste cut to fit") << "ab"
                                      << "a1234b" << 5 << 4 << "a12b" << 3;
    // Two Japanese characters fit with "a", exactly, the third does not.
    QTest::newRow("multi-byte counted in bytes")
        << "a" << QStringLiteral("aあいう") << 4 << 1 + 2 * testing::KanaBytes() << QStringLiteral("aあい") << 3;
    // A shrinking edit stays, even though 19 bytes still exceed the cap of 16.
    QTest::newRow("deleting is always kept")
        << QString(20, 'x') << QString(19, 'x') << 19 << 16 << QString(19, 'x') << 19;
    QTest::newRow("typing into over-long text refused")
        << QString(20, 'x') << QString(20, 'x') + "y" << 21 << 16 << QString(20, 'x') << 20;
    // "XYZ" replaced "bc"; with "a" and "d" already taking 2 of 4 bytes, only "XY" is kept, and
    // the cursor follows it at 3.
    QTest::newRow("replacing a selection") << "abcd"
                                           << "aXYZd" << 4 << 4 << "aXYd" << 3;
}

void LogicTest::byteCap() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, cursor);
    QFETCH(int, cap);
    QFETCH(QString, kept);
    QFETCH(int, keptCursor);
    const CappedEdit result = ApplyByteCap(before, after, cursor, cap);
    QCOMPARE(result.text, kept);
    QCOMPARE(result.cursor, keptCursor);
    // Whatever the edit, the result fits the cap or is no longer than the text before it.
    QVERIFY(NarrowLength(result.text) <= cap || result.text.size() <= before.size());
}

// The program and image sit in the executable's folder under the fixed names TAVOFW.EXE and
// Zirknet.s. Both are quoted in the command line, with -UFIRMONLY between them.
void LogicTest::writerCommand_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("commandLine");
    const int win = static_cast<int>(PathStyle::Windows);
    const int posix = static_cast<int>(PathStyle::Posix);
    QTest::newRow("windows plain") << R"(C:\TOOLS\Zirkconf.exe)" << win << R"(C:\TOOLS\TAVOFW.EXE)"
                                   << R"(C:\TOOLS\Zirknet.s)"
                                   << R"("C:\TOOLS\TAVOFW.EXE" -UFIRMONLY "C:\TOOLS\Zirknet.s")";
    QTest::newRow("windows lower case, case kept") << R"(c:\tools\zirkconf.exe)" << win << R"(c:\tools\TAVOFW.EXE)"
                                                   << R"(c:\tools\Zirknet.s)"
                                                   << R"("c:\tools\TAVOFW.EXE" -UFIRMONLY "c:\tools\Zirknet.s")";
    // Quoted, so the system can never take C:\Program.exe for the program.
    QTest::newRow("windows blanks") << R"(C:\Program Files\Q\Zirkconf.exe)" << win << R"(C:\Program Files\Q\TAVOFW.EXE)"
                                    << R"(C:\Program Files\Q\Zirknet.s)"
                                    << R"("C:\Program Files\Q\TAVOFW.EXE" -UFIRMONLY "C:\Program Files\Q\Zirknet.s")";
    QTest::newRow("windows renamed exe") << R"(D:\x\MyConf.exe)" << win << R"(D:\x\TAVOFW.EXE)"
                                         << R"(D:\x\Zirknet.s)"
                                         << R"("D:\x\TAVOFW.EXE" -UFIRMONLY "D:\x\Zirknet.s")";
    QTest::newRow("windows folder named like the exe")
        << R"(C:\ZIRKCONF.EXE\bin\Zirkconf.exe)" << win << R"(C:\ZIRKCONF.EXE\bin\TAVOFW.EXE)"
        << R"(C:\ZIRKCONF.EXE\bin\Zirknet.s)"
        << R"("C:\ZIRKCONF.EXE\bin\TAVOFW.EXE" -UFIRMONLY "C:\ZIRKCONF.EXE\bin\Zirknet.s")";
    QTest::newRow("windows forward slashes") << "C:/tools/Zirkconf.exe" << win << "C:/tools/TAVOFW.EXE"
                                             << "C:/tools/Zirknet.s"
                                             << R"("C:/tools/TAVOFW.EXE" -UFIRMONLY "C:/tools/Zirknet.s")";
    QTest::newRow("windows unc") << R"(\\srv\share\Zirkconf.exe)" << win << R"(\\srv\share\TAVOFW.EXE)"
                                 << R"(\\srv\share\Zirknet.s)"
                                 << R"("\\srv\share\TAVOFW.EXE" -UFIRMONLY "\\srv\share\Zirknet.s")";
    QTest::newRow("posix") << "/opt/zirk/bin/zirkconf" << posix << "/opt/zirk/bin/TAVOFW.EXE"
                           << "/opt/zirk/bin/Zirknet.s"
                           << R"("/opt/zirk/bin/TAVOFW.EXE" -UFIRMONLY "/opt/zirk/bin/Zirknet.s")";
    QTest::newRow("posix mixed case and blanks")
        << "/home/u/My Tools/Zirkconf" << posix << "/home/u/My Tools/TAVOFW.EXE"
        << "/home/u/My Tools/Zirknet.s"
        << R"("/home/u/My Tools/TAVOFW.EXE" -UFIRMONLY "/home/u/My Tools/Zirknet.s")";
    // A backslash is an ordinary character in a POSIX name.
    QTest::newRow("posix backslash in name") << R"(/srv/a\b/zirkconf)" << posix << R"(/srv/a\b/TAVOFW.EXE)"
                                             << R"(/srv/a\b/Zirknet.s)"
                                             << R"("/srv/a\b/TAVOFW.EXE" -UFIRMONLY "/srv/a\b/Zirknet.s")";
    // A bare name has no folder, so ".\" is put in front to name the current one.
    QTest::newRow("windows bare name") << "Zirkconf.exe" << win << R"(.\TAVOFW.EXE)"
                                       << R"(.\Zirknet.s)"
                                       << R"(".\TAVOFW.EXE" -UFIRMONLY ".\Zirknet.s")";
    // The drive prefix stays with no separator added, keeping the path relative to that drive's
    // current folder.
    QTest::newRow("windows drive-relative") << "C:Zirkconf.exe" << win << "C:TAVOFW.EXE"
                                            << "C:Zirknet.s"
                                            << R"("C:TAVOFW.EXE" -UFIRMONLY "C:Zirknet.s")";
    // POSIX paths use "./" for the current folder and "/" for the root.
    QTest::newRow("posix bare name") << "zirkconf" << posix << "./TAVOFW.EXE"
                                     << "./Zirknet.s"
                                     << R"("./TAVOFW.EXE" -UFIRMONLY "./Zirknet.s")";
    QTest::newRow("posix root") << "/zirkconf" << posix << "/TAVOFW.EXE"
                                << "/Zirknet.s"
                                << R"("/TAVOFW.EXE" -UFIRMONLY "/Zirknet.s")";
}

void LogicTest::writerCommand() {
    QFETCH(QString, exe);
    QFETCH(int, style);
    QFETCH(QString, program);
    QFETCH(QString, image);
    QFETCH(QString, commandLine);
    const WriterCommand command = BuildWriterCommand(exe.toStdString(), static_cast<PathStyle>(style));
    QCOMPARE(QString::fromStdString(command.program), program);
    QCOMPARE(command.arguments.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(command.arguments[0]), QStringLiteral("-UFIRMONLY"));
    QCOMPARE(QString::fromStdString(command.arguments[1]), image);
    QCOMPARE(QString::fromStdString(command.commandLine), commandLine);

    // The process start is handed this very command, its command line included.
    testing::FakeProcessStarter starter;
    testing::RecordingMessages messages;
    LaunchFirmwareWriter(exe.toStdString(), static_cast<PathStyle>(style), starter, messages, "Zirkconf");
    QCOMPARE(starter.started.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(starter.started[0].program), program);
    QCOMPARE(starter.started[0].arguments, command.arguments);
    QCOMPARE(QString::fromStdString(starter.started[0].commandLine), commandLine);
}

void LogicTest::writerFoundCaseInsensitively() {
    // An exact spelling wins over an earlier entry that differs only in case.
    QCOMPARE(FindCaseInsensitive({"a.txt", "tavofw.exe", "TAVOFW.EXE"}, "TAVOFW.EXE"), std::string("TAVOFW.EXE"));
    QCOMPARE(FindCaseInsensitive({"Zirknet.s", "TavoFW.Exe"}, "TAVOFW.EXE"), std::string("TavoFW.Exe"));
    // Names that only begin with the wanted name do not match, and no match gives an empty string.
    QCOMPARE(FindCaseInsensitive({"TAVOFW.EXE.bak", "TAVOFW"}, "TAVOFW.EXE"), std::string());

    testing::FakeProcessStarter starter;
    testing::RecordingMessages messages;
    // The folder holds the writer in lower case, so the listing's spelling is the one started.
    starter.listing = {"zirkconf", "tavofw.exe", "Zirknet.s"};
    LaunchFirmwareWriter("/opt/q/zirkconf", PathStyle::Posix, starter, messages, "zirkconf");
    // Only the executable's folder is listed, with its trailing separator.
    QCOMPARE(starter.listed, std::vector<std::string>{"/opt/q/"});
    QCOMPARE(starter.started.size(), std::size_t{1});
    QCOMPARE(starter.started[0].program, std::string("/opt/q/tavofw.exe"));
    QCOMPARE(starter.started[0].arguments, (std::vector<std::string>{"-UFIRMONLY", "/opt/q/Zirknet.s"}));
    QCOMPARE(starter.started[0].commandLine, std::string(R"("/opt/q/tavofw.exe" -UFIRMONLY "/opt/q/Zirknet.s")"));
    // A successful start shows no message.
    QVERIFY(messages.requests.empty());

    // Two clicks, two writers: nothing objects.
    LaunchFirmwareWriter("/opt/q/zirkconf", PathStyle::Posix, starter, messages, "zirkconf");
    QCOMPARE(starter.started.size(), std::size_t{2});
}

void LogicTest::writerStartFailureIsTold() {
    testing::FakeProcessStarter starter;
    testing::RecordingMessages messages;
    // The start is still attempted once, then one message with an Ok button is shown. Its caption
    // is the application name that was passed in.
    starter.startSucceeds = false;
    LaunchFirmwareWriter("/opt/q/zirkconf", PathStyle::Posix, starter, messages, "zirkconf");
    QCOMPARE(starter.started.size(), std::size_t{1});
    QCOMPARE(starter.started[0].program, std::string("/opt/q/TAVOFW.EXE"));  // not present: the plain name
    QCOMPARE(messages.requests.size(), std::size_t{1});
    const MessageRequest& box = messages.requests[0];
    QCOMPARE(box.text, std::string("「TAVOMOD Flash Writer」が起動できませんでした。"));
    QCOMPARE(box.caption, std::string("zirkconf"));
    QVERIFY(box.buttons == MessageButtons::Ok);
}

// Windows drops only the last ".exe" whatever its case, so "my.conf.exe" becomes "my.conf". POSIX
// names are used whole, a leading dot or a backslash included.
void LogicTest::applicationName_data() {
    QTest::addColumn<QString>("invokedAs");  // argv[0]
    QTest::addColumn<QString>("path");       // the executable's file, links resolved
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("name");
    const int win = static_cast<int>(PathStyle::Windows);
    const int posix = static_cast<int>(PathStyle::Posix);
    QTest::newRow("delivered") << ""
                               << R"(C:\TOOLS\Zirkconf.exe)" << win << "Zirkconf";
    QTest::newRow("renamed") << ""
                             << R"(C:\TOOLS\Zirkconf2.EXE)" << win << "Zirkconf2";
    QTest::newRow("dots in name") << ""
                                  << R"(C:\a.b\my.conf.exe)" << win << "my.conf";
    QTest::newRow("posix") << ""
                           << "/usr/bin/zirkconf" << posix << "zirkconf";
    QTest::newRow("posix backslash is a character") << ""
                                                    << R"(/x/a\b)" << posix << R"(a\b)";
    QTest::newRow("hidden-style name") << ""
                                       << "/x/.zirk" << posix << ".zirk";
    // Started through a link of another name: that name, not the file the link leads to.
    QTest::newRow("posix link") << "/usr/local/bin/otherconf"
                                << "/opt/zirk/bin/zirkconf" << posix << "otherconf";
    // A bare argv[0], as found on the search path, still gives the link's name.
    QTest::newRow("posix link found on the search path") << "otherconf"
                                                         << "/opt/zirk/bin/zirkconf" << posix << "otherconf";
    // An argv[0] ending in a separator names no file, so the name falls back to the executable's
    // own file.
    QTest::newRow("posix argv[0] names no file") << "/x/"
                                                 << "/opt/zirk/bin/zirkconf" << posix << "zirkconf";
    // Windows names the module file, whatever the caller put into the command line.
    QTest::newRow("windows ignores argv[0]") << "other"
                                             << R"(C:\TOOLS\Zirkconf.exe)" << win << "Zirkconf";
}

void LogicTest::applicationName() {
    QFETCH(QString, invokedAs);
    QFETCH(QString, path);
    QFETCH(int, style);
    QFETCH(QString, name);
    const auto pathStyle = static_cast<PathStyle>(style);
    // ApplicationNameFromPath is checked only on rows without an argv[0], since the other rows
    // expect the argv[0] name instead.
    if (invokedAs.isEmpty())
        QCOMPARE(QString::fromStdString(ApplicationNameFromPath(path.toStdString(), pathStyle)), name);
    QCOMPARE(QString::fromStdString(InvokedApplicationName(invokedAs.toStdString(), path.toStdString(), pathStyle)),
             name);
}

void LogicTest::connectionOptionsLoad_data() {
    QTest::addColumn<QVariant>("dhcp");
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<QVariant>("mask");
    QTest::addColumn<int>("autoAddress");
    QTest::addColumn<QString>("addressText");
    QTest::addColumn<QString>("maskText");
    QTest::newRow("first run") << QVariant() << QVariant() << QVariant() << 1 << "192.168.0.10"
                               << "255.255.255.0";
    QTest::newRow("fixed") << QVariant(0) << QVariant("10.0.0.5") << QVariant("255.0.0.0") << 0 << "10.0.0.5"
                           << "255.0.0.0";
    // A DHCP value other than 0 or 1 is taken as it is.
    QTest::newRow("dhcp 5") << QVariant(5) << QVariant() << QVariant() << 5 << "192.168.0.10"
                            << "255.255.255.0";
    QTest::newRow("no dotted address") << QVariant(0) << QVariant("abc") << QVariant("") << 0 << "255.255.255.255"
                                       << "255.255.255.255";
}

void LogicTest::connectionOptionsLoad() {
    QFETCH(QVariant, dhcp);
    QFETCH(QVariant, address);
    QFETCH(QVariant, mask);
    QFETCH(int, autoAddress);
    QFETCH(QString, addressText);
    QFETCH(QString, maskText);
    MemoryStore store;
    if (dhcp.isValid()) store.ints[DHCP_VALUE] = dhcp.toInt();
    if (address.isValid()) store.texts[ADDRESS_VALUE] = address.toString().toStdString();
    if (mask.isValid()) store.texts[MASK_VALUE] = mask.toString().toStdString();
    const ConnectionOptions options = LoadConnectionOptions(store);
    QCOMPARE(options.autoAddress, autoAddress);
    QCOMPARE(QString::fromStdString(FormatDottedAddress(options.deviceAddress)), addressText);
    QCOMPARE(QString::fromStdString(FormatDottedAddress(options.subnetMask)), maskText);
    // At most the seeded DHCP value is in the map, so loading added no integer.
    QVERIFY(store.ints.size() <= 1);  // reading writes nothing
}

void LogicTest::connectionOptionsSave() {
    MemoryStore store;
    // A fixed address writes all three values.
    SaveConnectionOptions(store, ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)});
    QCOMPARE(store.ints[DHCP_VALUE], 0);
    QCOMPARE(store.texts[ADDRESS_VALUE], std::string("10.0.0.5"));
    QCOMPARE(store.texts[MASK_VALUE], std::string("255.0.0.0"));
    // Automatic: only DHCP changes; the fixed address stays for the next time.
    SaveConnectionOptions(store, ConnectionOptions{1, NetworkAddress(1, 2, 3, 4), NetworkAddress(255, 255, 0, 0)});
    QCOMPARE(store.ints[DHCP_VALUE], 1);
    QCOMPARE(store.texts[ADDRESS_VALUE], std::string("10.0.0.5"));
    QCOMPARE(store.texts[MASK_VALUE], std::string("255.0.0.0"));
}

void LogicTest::settingsStoreFileFollowsApplicationName() {
    testing::TempProfile profile;
    {
        // The inner scope ends the store before the file is checked, so the saved values are on
        // disk by then.
        QSettingsOptionStore store(QStringLiteral("Zirkconf"));
        SaveConnectionOptions(store, ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)});
        QCOMPARE(store.Location(), profile.FileFor(QStringLiteral("Zirkconf")));
    }
    QVERIFY(profile.Stored(QStringLiteral("Zirkconf")));
    const std::unique_ptr<QSettings> raw = profile.Raw(QStringLiteral("Zirkconf"));
    // The values sit in an "Option" group under the names DHCP, IPAddress and Subnetmask.
    QCOMPARE(raw->value(QStringLiteral("Option/DHCP")).toInt(), 0);
    QCOMPARE(raw->value(QStringLiteral("Option/IPAddress")).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(raw->value(QStringLiteral("Option/Subnetmask")).toString(), QStringLiteral("255.0.0.0"));

    // Another executable name, other options: it starts from the defaults.
    QSettingsOptionStore other(QStringLiteral("Otherconf"));
    // A different application name gives a different file, so only defaults are loaded.
    QCOMPARE(LoadConnectionOptions(other), ConnectionOptions{});
    // A value that is no number reads as missing.
    raw->setValue(QStringLiteral("Option/DHCP"), QStringLiteral("yes"));
    raw->sync();
    // A new store reads the changed file, not values cached in an earlier one.
    QSettingsOptionStore again(QStringLiteral("Zirkconf"));
    // "yes" is no number, so DHCP reads as missing and the default 1 is used.
    QCOMPARE(LoadConnectionOptions(again).autoAddress, 1);
}

#ifdef Q_OS_WIN
// The registry values as any other program reads them: "DHCP" a 4-byte REG_DWORD, the addresses REG_SZ
// with their terminating zero; and a REG_DWORD that another program wrote is taken.
void LogicTest::registryValueTypes() {
    testing::TempProfile profile;
    QSettingsOptionStore store(QStringLiteral("Zirkconf"));
    SaveConnectionOptions(store, ConnectionOptions{0, NetworkAddress(10, 0, 0, 5), NetworkAddress(255, 0, 0, 0)});
    const char* key = "Software\\Quendal\\Zirkconf\\Option";

    const auto dhcp = testing::ReadUserRegistryValue(key, "DHCP");
    QVERIFY(dhcp);
    QCOMPARE(dhcp->type, QByteArray("REG_DWORD"));
    // Four zero bytes: the stored 0 as a 4-byte value.
    QCOMPARE(dhcp->data, QByteArray(4, '\0'));
    for (const auto& [name, text] : {std::pair{"IPAddress", "10.0.0.5"}, std::pair{"Subnetmask", "255.0.0.0"}}) {
        const auto stored = testing::ReadUserRegistryValue(key, name);
        QVERIFY2(stored, name);
        QCOMPARE(stored->type, QByteArray("REG_SZ"));
        // The expected data includes the terminating zero byte, hence the extra 1 in the length.
        QCOMPARE(stored->data, QByteArray(text, int(std::strlen(text)) + 1));
    }

    // A DWORD written directly to the registry, as another program would write it, must load as 7.
    QVERIFY(testing::WriteUserRegistryDword(key, "DHCP", 7));
    QSettingsOptionStore again(QStringLiteral("Zirkconf"));
    QCOMPARE(LoadConnectionOptions(again).autoAddress, 7);
}
#endif

// Runs the tests with a QCoreApplication only, since none of them opens a window.
QTEST_GUILESS_MAIN(LogicTest)
#include "logic_test.moc"
