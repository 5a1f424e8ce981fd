// The main window driven as a user drives it: its controls found by object name, the transfers run
// against the in-memory unit, message boxes answered by the recorder, dialogs by the test.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>

#include "address_dialog.hpp"
#include "byte_cap.hpp"
#include "device_start.hpp"
#include "dialog_tables.hpp"
#include "fonts.hpp"
#include "ip_address_edit.hpp"
#include "main_settings_window.hpp"
#include "memory_unit.hpp"
#include "read_only_file.hpp"
#include "small_dialogs.hpp"
#include "test_support.hpp"
#include "zirkconf/device_library.hpp"
#include "zirkconf/simulated_unit.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace zirkconf;
using namespace zirkconf::ui;
using zirkconf::testing::MemoryUnit;
using zirkconf::ui::testing::FakeProcessStarter;
using zirkconf::ui::testing::RecordingMessages;
using zirkconf::ui::testing::TempProfile;

namespace {

// The image file the window names; the tests' unit lives in memory, so nothing ever opens it.
const char* const FIXTURE_UNIT_FLASH = "/var/tmp/zirkconf-fixture/unit-flash.bin";

// Everything one window needs, fresh for each test.
struct Fixture {
    // Builds one window over the fixture's own services: the in-memory unit unless another device
    // is handed in, the recording message boxes, a settings store named after the application and
    // the fake process starter. The executable path is "/opt/q/" plus the application name.
    // Members are built in declaration order, so profile, unit, messages, processes and store all
    // exist before the window takes references to them; declaring window any earlier would hand it
    // objects not yet constructed.
    explicit Fixture(std::string applicationName = "Zirkconf", DeviceAccess* device = nullptr,
                     DeviceChoice::Kind unitKind = DeviceChoice::Kind::Simulated,
                     std::filesystem::path unitFile = FIXTURE_UNIT_FLASH)
        : store(QString::fromStdString(applicationName)),
          window(MainWindowServices{device != nullptr ? *device : unit, messages, store, processes, applicationName,
                                    "/opt/q/" + applicationName, PathStyle::Posix, std::move(unitFile), unitKind}) {
        // Every modal dialog the window runs comes here instead of an event loop, so a test never
        // blocks waiting for a user.
        window.SetModalRunner([this](QDialog& dialog) {
            opened.push_back(dialog.metaObject()->className());
            // With no answer set, the dialog counts as cancelled, so a test that only checks which
            // dialog opened needs no answer of its own.
            return answerDialog ? answerDialog(dialog) : int(QDialog::Rejected);
        });
    }

    // Controls carry the object name "ctl" plus their id. findChild gives null when no child has
    // that name or it has another type.
    QLineEdit* Edit(int id) { return window.findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id)); }
    QAbstractButton* Button(int id) { return window.findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(id)); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

    // Declared first so that it exists before the store below is built and is destroyed only after
    // the window and store are gone.
    TempProfile profile;
    MemoryUnit unit;
    RecordingMessages messages;
    FakeProcessStarter processes;
    QSettingsOptionStore store;
    MainSettingsWindow window;
    std::vector<QString> opened;                // class names of the dialogs run
    std::function<int(QDialog&)> answerDialog;  // what the user does in them
};

// The address dialog answered: automatic on or off, then OK with the given fields (or cancel).
std::function<int(QDialog&)> AnswerAddress(bool automatic, quint32 address, quint32 mask, bool ok = true) {
    // Everything is captured by value, so the answer can be stored in answerDialog and outlive the
    // call that made it.
    return [=](QDialog& dialog) {
        auto& addressDialog = dynamic_cast<AddressDialog&>(dialog);
        auto* box = addressDialog.Built().As<QCheckBox>(IDC_AUTO_ADDRESS);
        // The box is clicked only when its state differs from the one wanted, because a click
        // toggles it; a second click would undo the first.
        if (box->isChecked() != automatic) box->click();
        // The address fields are filled only in fixed mode; in automatic mode they keep what the
        // dialog showed.
        if (!automatic) {
            addressDialog.Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS)->SetAddress(address);
            addressDialog.Built().As<IpAddressEdit>(IDC_SUBNET_MASK)->SetAddress(mask);
        }
        // OK is pressed through its button so the dialog's own accept handling runs. Otherwise
        // reject() closes it as a cancel would.
        if (ok) {
            addressDialog.Built().As<QPushButton>(IDOK)->click();
        } else {
            addressDialog.reject();
        }
        // The dialog's result is what the window's modal runner hands back, so Accepted or
        // Rejected here decides whether the window takes the values.
        return addressDialog.result();
    };
}

// Shows a dialog run by the fixture and makes it the active window, so that keys and clicks land as
// a user's would. Bounded: the wait gives up after five seconds.
bool ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // Returns false when the dialog never became active. Callers then reject the dialog or note
    // the problem, so the test reports it rather than sending keys nowhere.
    return QTest::qWaitForWindowActive(&dialog);
}

// Replaces the text of every field of an address control by typing, dotted parts in order; an empty
// part leaves its field blank.
void TypeAddress(IpAddressEdit* control, const QString& dotted) {
    const QStringList parts = dotted.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field = control->Field(i);
        // Each field is clicked, selected whole and cleared before typing, so whatever the dialog
        // showed there is replaced, not appended to.
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, parts.value(i));
    }
}

QVariant Stored(const Fixture& f, const char* name, const QString& application = QStringLiteral("Zirkconf")) {
    // Reads the key "Option/<name>" straight from the profile's settings, around the store. A key
    // never written gives an invalid QVariant, which toInt turns into 0 and toString into an empty
    // string.
    return f.profile.Raw(application)->value(QStringLiteral("Option/") + QLatin1String(name));
}

// Writes one encoded record into the unit's flash at 4096 plus 128 bytes per slot: slot 0 at 4096,
// slot 1 at 4224. The flash must already be at least that large, since the copy does not grow it.
void PutRecord(MemoryUnit& unit, const DeviceSettings& settings, std::size_t slot = 0) {
    const SettingsRecord record = EncodeSettings(settings);
    std::copy(record.begin(), record.end(), unit.Flash().begin() + 4096 + static_cast<std::ptrdiff_t>(slot * 128));
}

// Variables of the process set for one test and put back after it.
class Environment {
public:
    // Restores the previous values when it goes out of scope, so a failing check part-way through
    // a test still leaves the process environment as it found it.
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        // Undone newest first: a name set twice ends with the value it had before the first Set,
        // not the one saved by the second.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) {
                // A variable that existed before gets its old bytes back; one that did not exist
                // is removed rather than set empty.
                qputenv(it->name, it->value);
            } else {
                qunsetenv(it->name);
            }
        }
    }
    void Set(const char* name, const std::filesystem::path& value) {
        // The previous state is saved before the change, including whether the variable existed at
        // all, since an empty value and an absent one differ.
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // The path goes through UTF-16 and then the local 8-bit encoding, so a non-ASCII folder
        // name reaches the variable as the system's code page writes it.
        qputenv(name, QString::fromStdU16String(value.u16string()).toLocal8Bit());
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

// The in-process unit's calls, one line each, as the stand-in library writes them into its trace.
class TracingDevice final : public DeviceAccess {
public:
    // Wraps another device and forwards each call to it unchanged; only the record in lines is
    // added. The inner device must outlive this wrapper.
    explicit TracingDevice(DeviceAccess& inner) : inner_(inner) {}
    // The line is written after the inner call, so it holds the handle that call filled in and its
    // status: "OpenA <address> <option> <handle> <status>".
    TavoStatus TAVO_OpenA(DeviceSession& handle, const char* address, std::uint32_t option) override {
        const TavoStatus status = inner_.TAVO_OpenA(handle, address, option);
        // A null address is written as "(null)" so that the line keeps the same number of words;
        // SameHandles relies on the handle being the fourth word of an OpenA line.
        Line("OpenA " + std::string(address != nullptr ? address : "(null)"), {option, handle, status});
        return status;
    }
    // Every call other than OpenA puts the handle first after the call's name, which is where
    // SameHandles looks for it.
    TavoStatus TAVO_Close(DeviceSession handle) override {
        const TavoStatus status = inner_.TAVO_Close(handle);
        Line("Close", {handle, status});
        return status;
    }
    TavoStatus TAVO_FlashRead(DeviceSession handle, std::uint32_t offset, std::uint8_t* buffer,
                              std::uint32_t count) override {
        const TavoStatus status = inner_.TAVO_FlashRead(handle, offset, buffer, count);
        Line("FlashRead", {handle, offset, count, status});
        return status;
    }
    TavoStatus TAVO_FlashWrite(DeviceSession handle, std::uint32_t offset, const std::uint8_t* data,
                               std::uint32_t count) override {
        const TavoStatus status = inner_.TAVO_FlashWrite(handle, offset, data, count);
        Line("FlashWrite", {handle, offset, count, status});
        return status;
    }
    TavoStatus TAVO_FlashEraseBlk(DeviceSession handle, std::int32_t block) override {
        const TavoStatus status = inner_.TAVO_FlashEraseBlk(handle, block);
        Line("FlashEraseBlk", {handle, block, status});
        return status;
    }

    // One entry per forwarded call, in call order, comparable with the lines of the trace file
    // written by the library loaded through ZIRKCONF_DEVICE_LIBRARY.
    std::vector<std::string> lines;

private:
    // Appends each number after a single space. For example "FlashWrite" with handle 1, offset
    // 4096, count 128 and status 0 becomes "FlashWrite 1 4096 128 0".
    void Line(std::string text, std::initializer_list<std::int64_t> numbers) {
        for (const std::int64_t n : numbers) {
            text += ' ';  // appended apart: GCC 12 at -O3 misreads " " + to_string as an overlapping copy
            text += std::to_string(n);
        }
        lines.push_back(text);
    }
    DeviceAccess& inner_;
};

// Each session's handle as the order of its open ("h1", "h2", ...): a library loaded once may have counted its
// sessions before, and what counts is that every call uses the handle its open gave.
std::vector<std::string> SameHandles(const std::vector<std::string>& calls) {
    // handles holds each raw handle in the order it first appeared; its position plus one is the
    // name given to it.
    std::vector<std::string> handles;
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        QStringList words = QString::fromStdString(call).split(QLatin1Char(' '));
        // Word 3 for an OpenA line, which has an address and an option before its handle, and word
        // 1 for every other call.
        const qsizetype at = words.value(0) == QStringLiteral("OpenA") ? 3 : 1;
        // Lines too short to hold a handle pass through unchanged.
        if (words.size() > at) {
            const std::string handle = words[at].toStdString();
            auto it = std::find(handles.begin(), handles.end(), handle);
            // A handle not seen before is appended, so the first distinct handle becomes h1 and
            // the second h2. "OpenA (null) 5 7 0" then "Close 7 0" become "OpenA (null) 5 h1 0"
            // and "Close h1 0", whatever number the library counted up to.
            if (it == handles.end()) it = handles.insert(handles.end(), handle);
            words[at] = QStringLiteral("h%1").arg(it - handles.begin() + 1);
        }
        out.push_back(words.join(QLatin1Char(' ')).toStdString());
    }
    return out;
}

// A missing or unreadable file yields no lines, so a trace that was never written compares as an
// empty call list rather than failing here.
std::vector<std::string> TextLines(const QString& file) {
    QFile in(file);
    std::vector<std::string> lines;
    if (!in.open(QIODevice::ReadOnly)) return lines;
    // Empty pieces are dropped, so the newline after the last line does not add an empty entry.
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    }
    return lines;
}

// A file that cannot be opened reads as an empty array, which then differs from any expected
// image.
QByteArray FileBytes(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

void PutFile(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    // QVERIFY and QCOMPARE return only from this helper; the failure is recorded and the calling
    // test goes on from where it called.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(bytes), bytes.size());
}

// A file of the header of a library this process cannot load, and that no helper serves in these tests: an
// ELF of the other class on Linux, a DLL of the other bitness on Windows.
QByteArray OtherClassLibrary() {
    // The array is all zeros except for the bytes set below; 0x80 + 24 covers the header's
    // signature and the fields written into it.
    QByteArray bytes(0x80 + 24, '\0');
    // The header is built for the class the process is not, so the library check must refuse it on
    // whichever platform the test runs.
    if (ProcessMachine() == LibraryMachine::Elf64) {
        bytes.replace(0, 4,
                      "\x7F"
                      "ELF");
        bytes[4] = 1;   // 32-bit
        bytes[5] = 1;   // little-endian
        bytes[16] = 3;  // shared object
        bytes[18] = 3;  // i386
        return bytes;
    }
    // In the other branch a PE file: the MZ header's field at 0x3C points to the PE signature
    // written at 0x80.
    bytes.replace(0, 2, "MZ");
    bytes[0x3C] = '\x80';
    bytes.replace(0x80, 2, "PE");
    // Each of the two machine bytes is chosen from the process's own machine, so they always
    // describe the other bitness than the one running.
    bytes[0x84] = ProcessMachine() == LibraryMachine::PeX86 ? '\x64' : '\x4C';
    bytes[0x85] = ProcessMachine() == LibraryMachine::PeX86 ? '\x86' : '\x01';
    bytes[0x80 + 23] = 0x20;  // a DLL
    return bytes;
}

// One folder for the stand-in's image and trace for the whole test program: a library loaded once may stay
// loaded with the paths it read first.
const QTemporaryDir& StandInFolder() {
    // A function-local static: created on the first call and removed only when the program exits,
    // so every data row of the library test shares the same folder.
    static const QTemporaryDir folder;
    return folder;
}

}  // namespace

// The private slots run in the order declared, each _data function supplying the rows of the slot
// after it. Each test builds its own Fixture and so its own profile, unit and window.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any test.
    void initTestCase();
    void firstStart();
    void validation_data();
    void validation();
    void acceptedValues();
    void earlierValuesStayTaken();
    void enterClosesOnlyWhenValid();
    void cancelClosesWithoutChecks();
    void clientBoxTogglesClientControls();
    void capsWhileTypingAndPasting_data();
    void capsWhileTypingAndPasting();
    void writeThroughUnit();
    void readThroughUnit();
    void japanesePasswordInTheSystemCodePage();
    void readWithClientOffKeepsClientValues();
    void readFailureLeavesWindow();
    void unreachableUnit();
    void fixedAddressStoredAndUsed_data();
    void fixedAddressStoredAndUsed();
    void automaticKeepsStoredFixedAddress();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void storedDhcpFiveAndBadAddress();
    void renamedExecutable();
    void aboutFromContextMenu();
    void statusHelpAndFirmwareButtons();
    void rangeOutsidePairShowsNeither();
    void simulatedUnitRoundTrip();
    void simulatedUnitReadOnlyImage();
    void titleAndAboutNameTheUnit_data();
    void titleAndAboutNameTheUnit();
    void transfersThroughTheLoadedLibrary_data();
    void transfersThroughTheLoadedLibrary();
    void unusableLibraryToldAtStart_data();
    void unusableLibraryToldAtStart();
};

void MainWindowTest::initTestCase() {
    InstallFontSubstitutions();
}

// Checks a fresh window against an empty profile: the defaults shown, the client controls
// disabled, the focus on the first edit, and that building and showing the window neither opens
// the unit nor shows a message.
void MainWindowTest::firstStart() {
    Fixture f;
    f.window.show();
    // The default fixture chooses the simulated unit, which is why the title carries the
    // simulation mark.
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Zirkconf - シミュレーション"));
    QVERIFY(!f.window.windowIcon().isNull());
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("23"));
    QCOMPARE(f.Edit(IDC_SERVER_PASSWORD)->text(), QString());
    for (int id : {IDC_AD0_UNIPOLAR, IDC_AD1_UNIPOLAR, IDC_DA0_UNIPOLAR, IDC_DA1_UNIPOLAR})
        QVERIFY(f.Button(id)->isChecked());
    for (int id : {IDC_AD0_BIPOLAR, IDC_AD1_BIPOLAR, IDC_DA0_BIPOLAR, IDC_DA1_BIPOLAR})
        QVERIFY(!f.Button(id)->isChecked());
    QVERIFY(!f.Button(IDC_OUTPUTS_READ_ONLY)->isChecked());
    QVERIFY(!f.Button(IDC_CLIENT_ENABLED)->isChecked());
    QCOMPARE(f.Edit(IDC_REMOTE_SERVER)->text(), QString());
    QCOMPARE(f.Edit(IDC_CLIENT_PORT)->text(), QStringLiteral("23"));
    QCOMPARE(f.Edit(IDC_CLIENT_PASSWORD)->text(), QString());
    QCOMPARE(f.Edit(IDC_MONITOR_INTERVAL)->text(), QStringLiteral("1000"));
    QVERIFY(!f.Button(IDC_STATUS_TO_POUT)->isChecked());
    // All five client controls start disabled because the client box starts unchecked; the status
    // help button is outside that group and stays enabled.
    for (int id : {IDC_REMOTE_SERVER, IDC_CLIENT_PORT, IDC_CLIENT_PASSWORD, IDC_MONITOR_INTERVAL, IDC_STATUS_TO_POUT}) {
        QVERIFY(!f.window.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled());
    }
    QVERIFY(f.Button(IDC_STATUS_HELP)->isEnabled());
    QCOMPARE(f.window.focusWidget(), f.Edit(IDC_SERVER_PORT));
    // A default ConnectionOptions is what an empty profile must give.
    QCOMPARE(f.window.Connection(), ConnectionOptions{});
    QVERIFY(f.messages.requests.empty());
    QVERIFY(f.unit.Calls().empty());
}

// One row per bad value: the edit it goes into, the text, and the exact message the write must
// show.
void MainWindowTest::validation_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString notNumber = QStringLiteral("正の整数を入力してください。");
    const QString port = QStringLiteral("1 から 65535 までの整数を入力してください。");
    QTest::newRow("port empty") << IDC_SERVER_PORT << "" << notNumber;
    QTest::newRow("port abc") << IDC_SERVER_PORT << "abc" << notNumber;
    QTest::newRow("port -5") << IDC_SERVER_PORT << "-5" << notNumber;
    QTest::newRow("port 0") << IDC_SERVER_PORT << "0" << port;
    QTest::newRow("port 65536") << IDC_SERVER_PORT << "65536" << port;
    QTest::newRow("password 17 bytes") << IDC_SERVER_PASSWORD << QString(17, 'p')
                                       << QStringLiteral("16 文字以内で入力してください。");
    // 16 / KanaBytes + 1 kana always exceed 16 bytes: with 3 bytes per kana that is 6 kana, 18
    // bytes; with 2 bytes it is 9 kana, also 18 bytes.
    QTest::newRow("password of kana over 16 bytes")
        << IDC_SERVER_PASSWORD << QStringLiteral("あ").repeated(16 / zirkconf::ui::testing::KanaBytes() + 1)
        << QStringLiteral("16 文字以内で入力してください。");
    QTest::newRow("remote server 64 bytes")
        << IDC_REMOTE_SERVER << QString(64, 's') << QStringLiteral("63 文字以内で入力してください。");
    // The client port is checked even while the client box is unchecked and the field is disabled.
    QTest::newRow("client port 0 (disabled field)") << IDC_CLIENT_PORT << "0" << port;
    QTest::newRow("client password 17 bytes")
        << IDC_CLIENT_PASSWORD << QString(17, 'c') << QStringLiteral("16 文字以内で入力してください。");
    QTest::newRow("interval 99") << IDC_MONITOR_INTERVAL << "99"
                                 << QStringLiteral("100 から 65535 までの整数を入力してください。");
    QTest::newRow("interval 65536") << IDC_MONITOR_INTERVAL << "65536"
                                    << QStringLiteral("100 から 65535 までの整数を入力してください。");
}

// Each row sets one bad value and presses the write button; the check must stop before the unit is
// opened and point the user at the offending field.
void MainWindowTest::validation() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Fixture f;
    f.window.show();
    // SetTextUncapped lets a value longer than the field's cap in, so the check on write is what
    // rejects it rather than the cap while typing.
    SetTextUncapped(f.Edit(id), text);  // as if it had come in unchecked
    f.Click(IDC_WRITE);
    // Exactly one box: the check stops at the first bad field.
    QCOMPARE(f.messages.requests.size(), std::size_t{1});
    const MessageRequest& box = f.messages.requests[0];
    QCOMPARE(QString::fromStdString(box.text), message);
    QCOMPARE(box.caption, std::string("Zirkconf"));
    QVERIFY(box.buttons == MessageButtons::Ok);
    QVERIFY(box.icon == MessageIcon::Exclamation);
    // A disabled client field is checked too, but cannot take the focus; its text is selected all the same.
    if (f.Edit(id)->isEnabled()) QCOMPARE(f.window.focusWidget(), f.Edit(id));
    // The whole bad text is selected so the user can type over it at once.
    QCOMPARE(f.Edit(id)->selectedText(), text);
    QVERIFY(f.unit.Calls().empty());  // nothing was sent
}

// The boundary values that must pass: spaces around a number, a leading plus sign, the largest
// port and interval, and passwords and server names at exactly their byte limits.
void MainWindowTest::acceptedValues() {
    Fixture f;
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral(" 23 "));
    f.Edit(IDC_MONITOR_INTERVAL)->setText(QStringLiteral("65535"));
    f.Edit(IDC_CLIENT_PORT)->setText(QStringLiteral("+65535"));
    SetTextUncapped(f.Edit(IDC_SERVER_PASSWORD), QString(16, 'p'));
    SetTextUncapped(f.Edit(IDC_REMOTE_SERVER), QString(63, 's'));
    // CollectSettings is called directly, without showing the window or touching the unit; it
    // returns true and fills Settings() only when every field passes.
    QVERIFY(f.window.CollectSettings());
    QCOMPARE(f.window.Settings().serverPort, 23u);
    QCOMPARE(f.window.Settings().monitorInterval, 65535u);
    QCOMPARE(f.window.Settings().clientPort, 65535u);
    QCOMPARE(f.window.Settings().serverPassword, std::string(16, 'p'));
    QCOMPARE(f.window.Settings().remoteServer, std::string(63, 's'));
    QVERIFY(f.messages.requests.empty());
}

// CollectSettings reads the fields in a fixed order and stops at the first bad one, here the
// client port "0". Fields before it are already copied into Settings(), the ones after keep their
// earlier values.
void MainWindowTest::earlierValuesStayTaken() {
    Fixture f;
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("100"));
    f.Edit(IDC_SERVER_PASSWORD)->setText(QStringLiteral("pw"));
    f.Button(IDC_AD1_BIPOLAR)->click();
    f.Edit(IDC_CLIENT_PORT)->setText(QStringLiteral("0"));
    f.Edit(IDC_MONITOR_INTERVAL)->setText(QStringLiteral("500"));
    QVERIFY(!f.window.CollectSettings());
    QCOMPARE(f.window.Settings().serverPort, 100u);
    QCOMPARE(f.window.Settings().serverPassword, std::string("pw"));
    // A click on the bipolar button of a pair is read back as range 1.
    QCOMPARE(f.window.Settings().rangeAD1, 1);
    QCOMPARE(f.window.Settings().monitorInterval, 1000u);  // after the failing field: untouched
}

// Enter in an edit acts as the window's default button, which closes the window only once every
// field passes; Enter on a push button presses that button instead.
void MainWindowTest::enterClosesOnlyWhenValid() {
    Fixture f;
    f.window.show();
    QLineEdit* port = f.Edit(IDC_SERVER_PORT);
    port->setText(QStringLiteral("abc"));
    port->setFocus();
    // With "abc" in the port, Return shows the number message and the window stays open.
    QTest::keyClick(port, Qt::Key_Return);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"正の整数を入力してください。"});

    // Enter on a push button is that button.
    f.Button(IDC_STATUS_HELP)->setFocus();
    QTest::keyClick(f.Button(IDC_STATUS_HELP), Qt::Key_Return);
    QCOMPARE(f.opened, std::vector<QString>{QStringLiteral("zirkconf::ui::StatusHelpDialog")});
    QVERIFY(f.window.isVisible());

    port->setText(QStringLiteral("23"));
    port->setFocus();
    // Key_Enter, the keypad key, closes the window like Return once the port is valid.
    QTest::keyClick(port, Qt::Key_Enter);
    QVERIFY(!f.window.isVisible());
    // Closing with Enter accepts the window but sends nothing to the unit; the message count is
    // still the one from the first Enter.
    QCOMPARE(f.window.result(), int(QDialog::Accepted));
    QCOMPARE(f.messages.requests.size(), std::size_t{1});
    QVERIFY(f.unit.Calls().empty());
}

void MainWindowTest::cancelClosesWithoutChecks() {
    // A fresh fixture for each way, so one way's closing cannot hide another's.
    for (const int way : {0, 1, 2}) {  // button, Esc, close box
        Fixture f;
        f.window.show();
        f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("abc"));
        if (way == 0) f.Click(IDCANCEL);
        if (way == 1) QTest::keyClick(f.Edit(IDC_SERVER_PORT), Qt::Key_Escape);
        if (way == 2) f.window.close();
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.window.result(), int(QDialog::Rejected));
        QVERIFY(f.messages.requests.empty());
        // Closing in any of the three ways leaves the profile without the application's settings.
        QVERIFY(!f.profile.Stored(QStringLiteral("Zirkconf")));  // nothing saved
    }
}

// Each click on the client box flips the enabled state of exactly the five client controls; the
// status help button stays enabled throughout, and text typed while enabled survives being
// disabled and enabled again.
void MainWindowTest::clientBoxTogglesClientControls() {
    Fixture f;
    f.window.show();
    SetTextUncapped(f.Edit(IDC_REMOTE_SERVER), QStringLiteral("server.example"));
    const int clientIds[] = {IDC_REMOTE_SERVER, IDC_CLIENT_PORT, IDC_CLIENT_PASSWORD, IDC_MONITOR_INTERVAL,
                             IDC_STATUS_TO_POUT};
    // Three clicks: on, off, on again. The box starts unchecked, so the first click enables.
    for (const bool expected : {true, false, true}) {
        f.Click(IDC_CLIENT_ENABLED);
        for (int id : clientIds)
            QCOMPARE(f.window.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled(), expected);
        QVERIFY(f.Button(IDC_STATUS_HELP)->isEnabled());
        QCOMPARE(f.Edit(IDC_REMOTE_SERVER)->text(), QStringLiteral("server.example"));
    }
}

// Rows give the edit, the text typed or pasted, and what the edit must keep after its byte cap.
// The row names carry the control ids as they stand.
void MainWindowTest::capsWhileTypingAndPasting_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("kept");
    const QString kana = QStringLiteral("あ");
    // How many whole kana fit in 63 bytes: 21 at 3 bytes each, 31 at 2. One more is pasted, and
    // only the whole kana that fit stay.
    const int fit = 63 / zirkconf::ui::testing::KanaBytes();
    QTest::newRow("1016 typed") << IDC_REMOTE_SERVER << QString(64, 's') << false << QString(63, 's');
    QTest::newRow("1016 pasted") << IDC_REMOTE_SERVER << QString(70, 's') << true << QString(63, 's');
    QTest::newRow("1016 kana pasted") << IDC_REMOTE_SERVER << kana.repeated(fit + 1) << true << kana.repeated(fit);
    QTest::newRow("1001 pasted") << IDC_SERVER_PASSWORD << QString(20, 'p') << true << QString(16, 'p');
    QTest::newRow("1018 pasted") << IDC_CLIENT_PASSWORD << QString(20, 'c') << true << QString(16, 'c');
}

// Caps apply while typing and while pasting, cutting the text at the last whole character that
// fits.
void MainWindowTest::capsWhileTypingAndPasting() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(bool, paste);
    QFETCH(QString, kept);
    Fixture f;
    f.window.show();
    // The client box is switched on first, so the client fields are enabled and accept a click and
    // keys.
    f.Click(IDC_CLIENT_ENABLED);
    QLineEdit* edit = f.Edit(id);
    QTest::mouseClick(edit, Qt::LeftButton);
    if (paste) {
        QApplication::clipboard()->setText(text);
        // Guards the row: if the clipboard did not take the text, a failed paste would otherwise
        // look like a cap.
        QCOMPARE(QApplication::clipboard()->text(), text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        zirkconf::ui::testing::TypeText(edit, text);
    }
    QCOMPARE(edit->text(), kept);
}

// A complete write through the in-memory unit: the calls made, the bytes stored at offset 4096 and
// the window's own record image must all agree with encoding the same settings directly.
void MainWindowTest::writeThroughUnit() {
    Fixture f;
    f.window.show();
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("2323"));
    QTest::keyClicks(f.Edit(IDC_SERVER_PASSWORD), QStringLiteral("secret"));
    f.Click(IDC_DA0_BIPOLAR);
    f.Click(IDC_CLIENT_ENABLED);
    QTest::keyClicks(f.Edit(IDC_REMOTE_SERVER), QStringLiteral("192.168.0.20"));
    QTest::keyClicks(f.Edit(IDC_CLIENT_PASSWORD), QString(20, 'k'));  // capped at 16 while typing
    f.Click(IDC_STATUS_TO_POUT);
    f.Click(IDC_WRITE);

    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"正常に終了しました。"});
    QCOMPARE(f.messages.requests[0].caption, std::string("Zirkconf"));
    // A write makes two reads of the record block before one 128-byte write, then closes the
    // session.
    QCOMPARE(f.unit.DescribeCalls(), (std::vector<std::string>{"open(none,40800000)", "read(4096,4096)",
                                                               "read(4096,4096)", "write(4096,128)", "close(1)"}));
    DeviceSettings expected;
    expected.serverPort = 2323;
    expected.serverPassword = "secret";
    expected.rangeDA0 = 1;
    expected.clientEnabled = true;
    expected.remoteServer = "192.168.0.20";
    // Twenty keys were typed but only 16 stayed, so the record holds 16 characters.
    expected.clientPassword = std::string(16, 'k');
    expected.statusToPout = true;
    const SettingsRecord record = EncodeSettings(expected);
    QVERIFY(std::equal(record.begin(), record.end(), f.unit.Flash().begin() + 4096));
    // The window's record image must be byte for byte what reached the flash.
    QCOMPARE(f.window.RecordImage(), record);
}

// A Japanese client password goes into the record as the system's code page has it, and a read shows
// the same text again.
void MainWindowTest::japanesePasswordInTheSystemCodePage() {
    const struct {
        QByteArray kana;       // "あ"
        std::string password;  // "パスワード"
    } known[] = {
        {"\xE3\x81\x82", "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89"},  // UTF-8
        {"\x82\xA0", "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68"},                          // code page 932
    };
    // How this system's code page writes one kana decides which row of the table applies; on
    // systems matching neither, the test is skipped.
    const QByteArray kana = QStringLiteral("あ").toLocal8Bit();
    const std::string* password = nullptr;
    for (const auto& page : known)
        if (page.kana == kana) password = &page.password;
    if (!password) QSKIP("the system's code page has no kana (Windows: run in a Japanese locale)");
    Fixture f;
    f.window.show();
    f.Click(IDC_CLIENT_ENABLED);
    QTest::keyClicks(f.Edit(IDC_REMOTE_SERVER), QStringLiteral("192.168.0.20"));
    // Typed rather than set, so the password field's cap is applied as the user would meet it.
    zirkconf::ui::testing::TypeText(f.Edit(IDC_CLIENT_PASSWORD), QStringLiteral("パスワード"));
    f.Click(IDC_WRITE);
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"正常に終了しました。"});
    DeviceSettings expected;
    expected.clientEnabled = true;
    expected.remoteServer = "192.168.0.20";
    expected.clientPassword = *password;
    const SettingsRecord record = EncodeSettings(expected);
    // The record must hold the password in the system code page's bytes, not in UTF-8 on a system
    // using another code page.
    QVERIFY(std::equal(record.begin(), record.end(), f.unit.Flash().begin() + 4096));

    // Cleared first, so the text seen after the read can only have come from the unit.
    f.Edit(IDC_CLIENT_PASSWORD)->clear();
    f.Click(IDC_READ);
    QCOMPARE(f.Edit(IDC_CLIENT_PASSWORD)->text(), QStringLiteral("パスワード"));
}

// A read fills every control from the latest record, enables the client controls when the record
// has the client on, and keeps the typing caps in force.
void MainWindowTest::readThroughUnit() {
    Fixture f;
    f.window.show();
    DeviceSettings stored;
    stored.serverPort = 8023;
    stored.serverPassword = "server-pass";
    stored.rangeAD0 = 1;
    stored.rangeDA1 = 1;
    stored.outputsReadOnly = true;
    stored.clientEnabled = true;
    stored.remoteServer = "remote.example";
    stored.clientPort = 4000;
    stored.clientPassword = std::string(16, 'c');
    stored.monitorInterval = 250;
    stored.statusToPout = true;
    PutRecord(f.unit, DeviceSettings{}, 0);
    // Slot 1 is written after slot 0, and the read must show slot 1's values, not the defaults in
    // slot 0.
    PutRecord(f.unit, stored, 1);  // the latest record counts
    // A read does not check the fields, so this text must not raise a message; the read then
    // replaces it.
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("not checked on a read"));
    f.Click(IDC_READ);

    QVERIFY(f.messages.requests.empty());
    // A read opens, reads the record block once and closes; there is no write.
    QCOMPARE(f.unit.DescribeCalls(), (std::vector<std::string>{"open(none,40800000)", "read(4096,4096)", "close(1)"}));
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("8023"));
    QCOMPARE(f.Edit(IDC_SERVER_PASSWORD)->text(), QStringLiteral("server-pass"));
    QVERIFY(f.Button(IDC_AD0_BIPOLAR)->isChecked() && !f.Button(IDC_AD0_UNIPOLAR)->isChecked());
    QVERIFY(f.Button(IDC_AD1_UNIPOLAR)->isChecked());
    QVERIFY(f.Button(IDC_DA0_UNIPOLAR)->isChecked());
    QVERIFY(f.Button(IDC_DA1_BIPOLAR)->isChecked());
    QVERIFY(f.Button(IDC_OUTPUTS_READ_ONLY)->isChecked());
    QVERIFY(f.Button(IDC_CLIENT_ENABLED)->isChecked());
    QCOMPARE(f.Edit(IDC_REMOTE_SERVER)->text(), QStringLiteral("remote.example"));
    QCOMPARE(f.Edit(IDC_CLIENT_PORT)->text(), QStringLiteral("4000"));
    QCOMPARE(f.Edit(IDC_CLIENT_PASSWORD)->text(), QString(16, 'c'));
    QCOMPARE(f.Edit(IDC_MONITOR_INTERVAL)->text(), QStringLiteral("250"));
    QVERIFY(f.Button(IDC_STATUS_TO_POUT)->isChecked());
    QVERIFY(f.Edit(IDC_REMOTE_SERVER)->isEnabled() && f.Button(IDC_STATUS_TO_POUT)->isEnabled());
    // The caps still hold after the read.
    QTest::keyClicks(f.Edit(IDC_CLIENT_PASSWORD), QStringLiteral("x"));
    QCOMPARE(f.Edit(IDC_CLIENT_PASSWORD)->text(), QString(16, 'c'));
}

// A record with the client off still sets every client field: what the user typed there is
// replaced by the record's values and the controls are disabled again.
void MainWindowTest::readWithClientOffKeepsClientValues() {
    Fixture f;
    f.window.show();
    f.Click(IDC_CLIENT_ENABLED);
    SetTextUncapped(f.Edit(IDC_REMOTE_SERVER), QStringLiteral("typed.example"));
    f.Edit(IDC_MONITOR_INTERVAL)->setText(QStringLiteral("700"));
    DeviceSettings stored;
    stored.serverPort = 24;
    PutRecord(f.unit, stored);
    f.Click(IDC_READ);
    QVERIFY(!f.Button(IDC_CLIENT_ENABLED)->isChecked());
    QVERIFY(!f.Edit(IDC_REMOTE_SERVER)->isEnabled());
    // Back to what the settings held: the typed client values are replaced.
    QCOMPARE(f.Edit(IDC_REMOTE_SERVER)->text(), QString());
    QCOMPARE(f.Edit(IDC_MONITOR_INTERVAL)->text(), QStringLiteral("1000"));
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("24"));
}

// A read that finds no valid record shows a warning and changes nothing in the window; a write
// over such flash asks first, and No leaves the flash as it was.
void MainWindowTest::readFailureLeavesWindow() {
    Fixture f;
    f.window.show();
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("77"));
    f.Click(IDC_READ);  // erased flash
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"有効なデータが読み出せませんでした。"});
    QVERIFY(f.messages.requests[0].icon == MessageIcon::Exclamation);
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("77"));
    // A foreign latest record: refused the same way.
    f.unit.Flash()[4096] = 0x00;
    f.unit.Flash()[4097] = 0x00;
    f.Click(IDC_READ);
    QCOMPARE(f.messages.requests.size(), std::size_t{2});
    QCOMPARE(f.messages.requests[1].text, std::string("有効なデータが読み出せませんでした。"));
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("77"));

    // Writing over it asks first; No leaves the flash as it was.
    const std::vector<std::uint8_t> before = f.unit.Flash();
    f.messages.answers = {MessageAnswer::No};
    f.Click(IDC_WRITE);
    // Four boxes in all: the two read failures, the Yes/No question and the note that the write
    // was stopped.
    QCOMPARE(f.messages.requests.size(), std::size_t{4});
    QVERIFY(f.messages.requests[2].buttons == MessageButtons::YesNo);
    QVERIFY(f.messages.requests[2].defaultButton == MessageAnswer::No);
    QCOMPARE(f.messages.requests[3].text, std::string("書き込みを中断しました。"));
    QCOMPARE(f.unit.Flash(), before);
}

// With the unit unreachable, both transfers report the connection failure and no open was handed
// an address, since the fixture's profile has automatic addressing.
void MainWindowTest::unreachableUnit() {
    Fixture f;
    f.unit.SetReachable(false);
    f.Click(IDC_WRITE);
    f.Click(IDC_READ);
    QCOMPARE(f.messages.Texts(),
             (std::vector<std::string>{"デバイスに接続できませんでした。", "デバイスに接続できませんでした。"}));
    QVERIFY(!f.unit.LastOpenAddress().has_value());
}

// The text typed into each address control and what must be stored and passed to the unit.
void MainWindowTest::fixedAddressStoredAndUsed_data() {
    QTest::addColumn<QString>("typedAddress");
    QTest::addColumn<QString>("typedMask");
    QTest::addColumn<QString>("address");  // as stored and passed to the unit
    QTest::addColumn<QString>("mask");
    QTest::newRow("typed") << "10.0.0.5"
                           << "255.0.0.0"
                           << "10.0.0.5"
                           << "255.0.0.0";
    // Taken as it stands: a blank control is 0.0.0.0, stored as that text.
    QTest::newRow("address blank") << "..."
                                   << "255.0.0.0"
                                   << "0.0.0.0"
                                   << "255.0.0.0";
}

// The address dialog answered as a user would: automatic off, both addresses typed, OK clicked.
// The values must be stored under their keys, used for the next open, and found again by a new
// window built over the same profile.
void MainWindowTest::fixedAddressStoredAndUsed() {
    QFETCH(QString, typedAddress);
    QFETCH(QString, typedMask);
    QFETCH(QString, address);
    QFETCH(QString, mask);
    Fixture f;
    f.window.show();
    // Captures the row's strings by reference; the dialog runs before this test returns, so they
    // are still alive.
    f.answerDialog = [&](QDialog& dialog) {
        // If the dialog never became active, it is rejected, and the checks below then fail on the
        // stored values.
        if (!ShowActive(dialog)) return int(QDialog::Rejected);
        QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("ctl1007")), Qt::LeftButton);  // automatic off
        TypeAddress(dialog.findChild<IpAddressEdit*>(QStringLiteral("ctl1005")), typedAddress);
        TypeAddress(dialog.findChild<IpAddressEdit*>(QStringLiteral("ctl1006")), typedMask);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ctl1")), Qt::LeftButton);
        return dialog.result();
    };
    f.Click(IDC_ADDRESS);
    QCOMPARE(f.opened, std::vector<QString>{QStringLiteral("zirkconf::ui::AddressDialog")});
    // DHCP 0 is stored for a fixed address.
    QCOMPARE(Stored(f, DHCP_VALUE).toInt(), 0);
    QCOMPARE(Stored(f, ADDRESS_VALUE).toString(), address);
    QCOMPARE(Stored(f, MASK_VALUE).toString(), mask);
    f.Click(IDC_WRITE);
    QCOMPARE(f.unit.LastOpenAddress(), std::optional<std::string>(address.toStdString()));

    // The next run of the program finds them again.
    QSettingsOptionStore again(QStringLiteral("Zirkconf"));
    MainSettingsWindow next(
        MainWindowServices{f.unit, f.messages, again, f.processes, "Zirkconf", "/opt/q/zirkconf", PathStyle::Posix});
    QCOMPARE(FormatDottedAddress(next.Connection().deviceAddress), address.toStdString());
    QCOMPARE(FormatDottedAddress(next.Connection().subnetMask), mask.toStdString());
    QCOMPARE(next.Connection().autoAddress, 0);
}

// Switching back to automatic stores DHCP 1 but keeps the fixed address and mask in the profile,
// so a later switch back to fixed shows them again.
void MainWindowTest::automaticKeepsStoredFixedAddress() {
    Fixture f;
    f.answerDialog = AnswerAddress(false, 0x0A000005u, 0xFF000000u);
    f.Click(IDC_ADDRESS);
    f.answerDialog = AnswerAddress(true, 0, 0);
    f.Click(IDC_ADDRESS);
    QCOMPARE(Stored(f, DHCP_VALUE).toInt(), 1);
    QCOMPARE(Stored(f, ADDRESS_VALUE).toString(), QStringLiteral("10.0.0.5"));
    QCOMPARE(Stored(f, MASK_VALUE).toString(), QStringLiteral("255.0.0.0"));
    f.Click(IDC_READ);
    // In automatic mode no address is handed to the unit's open.
    QVERIFY(!f.unit.LastOpenAddress().has_value());  // automatic: no address passed
    // Opening again and turning automatic off shows the fixed address again.
    QString shown;
    // Clicking the box turns automatic off, which must fill the address controls from the profile.
    // The answer rejects, so nothing is stored.
    f.answerDialog = [&shown](QDialog& dialog) {
        auto& addressDialog = dynamic_cast<AddressDialog&>(dialog);
        addressDialog.Built().As<QCheckBox>(IDC_AUTO_ADDRESS)->click();
        shown = addressDialog.Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS)->FieldsText() + " " +
                addressDialog.Built().As<IpAddressEdit>(IDC_SUBNET_MASK)->FieldsText();
        return int(QDialog::Rejected);
    };
    f.Click(IDC_ADDRESS);
    QCOMPARE(shown, QStringLiteral("10.0.0.5 255.0.0.0"));
}

void MainWindowTest::cancelChangesNothing_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("ｷｬﾝｾﾙ") << 0;
    QTest::newRow("Esc in an address field") << 1;
    QTest::newRow("close box") << 2;
}

// Cancelling the address dialog after changing every field must leave the window's connection
// options and the stored profile exactly as they were, both on a first run and once a fixed
// address is stored.
void MainWindowTest::cancelChangesNothing() {
    QFETCH(int, way);
    Fixture f;
    f.window.show();
    // First run, then a fixed address stored: cancel must leave either as it was.
    for (const bool stored : {false, true}) {
        if (stored) {
            // The setup for the second round opens the address dialog once more, through
            // AnswerAddress.
            f.answerDialog = AnswerAddress(false, 0x0A000005u, 0xFF000000u);
            f.Click(IDC_ADDRESS);
        }
        const ConnectionOptions before = f.window.Connection();
        const QByteArray storedBefore = f.profile.Snapshot(QStringLiteral("Zirkconf"));
        // QVERIFY cannot be used inside a lambda that must return an int, so failures are noted
        // here and checked after the dialog has been run.
        QString problem;  // what kept the user from cancelling as planned
        f.answerDialog = [way, &problem](QDialog& dialog) {
            if (!ShowActive(dialog)) problem = QStringLiteral("dialog not active");
            auto* automatic = dialog.findChild<QCheckBox*>(QStringLiteral("ctl1007"));
            // Automatic is turned off only when it is on, so that the typed values are actually
            // taken into the fields before the cancel.
            if (automatic->isChecked()) QTest::mouseClick(automatic, Qt::LeftButton);
            TypeAddress(dialog.findChild<IpAddressEdit*>(QStringLiteral("ctl1005")), QStringLiteral("1.2.3.4"));
            TypeAddress(dialog.findChild<IpAddressEdit*>(QStringLiteral("ctl1006")), QStringLiteral("255.255.255.128"));
            if (way == 0) {
                auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("ctl2"));
                if (cancel->text() != QStringLiteral("ｷｬﾝｾﾙ")) problem = QStringLiteral("no ｷｬﾝｾﾙ button");
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
            // Escape goes to whichever widget has the focus after the typing, which is one of the
            // address fields.
            if (way == 1) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            if (way == 2) dialog.close();
            // Each way of cancelling must have closed the dialog before the runner returns.
            if (dialog.isVisible()) problem = QStringLiteral("dialog still open");
            return dialog.result();
        };
        QTest::mouseClick(f.Button(IDC_ADDRESS), Qt::LeftButton);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(f.window.Connection(), before);
        QCOMPARE(f.profile.Stored(QStringLiteral("Zirkconf")), stored);
        QCOMPARE(f.profile.Snapshot(QStringLiteral("Zirkconf")), storedBefore);
    }
    // Three dialogs: one cancelled in each round plus the one that stored the fixed address.
    QCOMPARE(f.opened.size(), std::size_t{3});
}

// A profile with a DHCP value outside 0 and 1 and an address that is not dotted: the window keeps
// the value 5 as it stands, the dialog shows it as automatic, and accepting stores 1. In fixed
// mode, the unreadable address appears and is used as 255.255.255.255.
void MainWindowTest::storedDhcpFiveAndBadAddress() {
    TempProfile profile;
    {
        // Written inside its own scope, so this QSettings object is destroyed before the window
        // reads the profile.
        const std::unique_ptr<QSettings> raw = profile.Raw(QStringLiteral("Zirkconf"));
        raw->setValue(QStringLiteral("Option/DHCP"), 5);
        raw->setValue(QStringLiteral("Option/IPAddress"), QStringLiteral("abc"));
    }
    Fixture f;
    // The fixture has already pointed the settings at its own profile; this points them back at
    // the one filled above before the store is built.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.Path());
    // The fixture's profile was set first; build a window over this one.
    QSettingsOptionStore store(QStringLiteral("Zirkconf"));
    MainSettingsWindow window(
        MainWindowServices{f.unit, f.messages, store, f.processes, "Zirkconf", "/opt/q/zirkconf", PathStyle::Posix});
    QCOMPARE(window.Connection().autoAddress, 5);
    bool checked = false;
    window.SetModalRunner([&checked](QDialog& dialog) {
        auto& addressDialog = dynamic_cast<AddressDialog&>(dialog);
        checked = addressDialog.Built().As<QCheckBox>(IDC_AUTO_ADDRESS)->isChecked();
        addressDialog.accept();
        return addressDialog.result();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ctl5")), Qt::LeftButton);
    QVERIFY(checked);
    const std::unique_ptr<QSettings> raw = profile.Raw(QStringLiteral("Zirkconf"));
    // Accepting the dialog without a change writes the state the dialog showed, automatic, as 1.
    QCOMPARE(raw->value(QStringLiteral("Option/DHCP")).toInt(), 1);

    // Fixed mode with the unreadable address: 255.255.255.255 is shown and passed on.
    raw->setValue(QStringLiteral("Option/DHCP"), 0);
    // Written out to the file before another store is built over the profile.
    raw->sync();
    QSettingsOptionStore fixedStore(QStringLiteral("Zirkconf"));
    MainSettingsWindow fixed(MainWindowServices{f.unit, f.messages, fixedStore, f.processes, "Zirkconf",
                                                "/opt/q/zirkconf", PathStyle::Posix});
    QString shown;
    fixed.SetModalRunner([&shown](QDialog& dialog) {
        shown = dynamic_cast<AddressDialog&>(dialog).Built().As<IpAddressEdit>(IDC_DEVICE_ADDRESS)->FieldsText();
        return int(QDialog::Rejected);
    });
    // Called directly, without a click.
    fixed.OnAddressCommand();
    QCOMPARE(shown, QStringLiteral("255.255.255.255"));
    QTest::mouseClick(fixed.findChild<QPushButton*>(QStringLiteral("ctl6")), Qt::LeftButton);
    QCOMPARE(f.unit.LastOpenAddress(), std::optional<std::string>("255.255.255.255"));
}

// The settings follow the name derived from the executable's path: a window started as "Otherconf"
// reads and writes that application's profile and uses that name as the caption of its message
// boxes, while its own title stays "Zirkconf".
void MainWindowTest::renamedExecutable() {
    TempProfile profile;
    {
        const std::unique_ptr<QSettings> raw = profile.Raw(QStringLiteral("Otherconf"));
        raw->setValue(QStringLiteral("Option/DHCP"), 0);
        raw->setValue(QStringLiteral("Option/IPAddress"), QStringLiteral("10.1.2.3"));
    }
    MemoryUnit unit;
    RecordingMessages messages;
    FakeProcessStarter processes;
    QSettingsOptionStore store(QString::fromStdString(ApplicationNameFromPath("/opt/q/Otherconf", PathStyle::Posix)));
    MainSettingsWindow window(
        MainWindowServices{unit, messages, store, processes, "Otherconf", "/opt/q/Otherconf", PathStyle::Posix});
    // Port "0" makes the first button's check fail, which is what brings up a message whose
    // caption can be checked.
    window.findChild<QLineEdit*>(QStringLiteral("ctl1000"))->setText(QStringLiteral("0"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ctl3")), Qt::LeftButton);
    QCOMPARE(messages.requests.at(0).caption, std::string("Otherconf"));
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ctl6")), Qt::LeftButton);
    // The fixed address stored under the other name is the one the unit is opened with.
    QCOMPARE(unit.LastOpenAddress(), std::optional<std::string>("10.1.2.3"));
    QCOMPARE(messages.requests.at(1).caption, std::string("Otherconf"));
    // The profile under "Zirkconf" is left untouched.
    QVERIFY(!profile.Stored(QStringLiteral("Zirkconf")));
    QCOMPARE(window.windowTitle(), QStringLiteral("Zirkconf - シミュレーション"));  // the window's own caption stays
}

// The About box reached as a user reaches it, from the menu the window offers on a right click,
// and showing the file of the unit the window was built with.
void MainWindowTest::aboutFromContextMenu() {
    Fixture f;
    QString title;
    QString unitLine;
    f.answerDialog = [&](QDialog& dialog) {
        title = dialog.windowTitle();
        unitLine = qobject_cast<QLabel*>(dynamic_cast<AboutBox&>(dialog).Built().Widgets().at(ABOUT_UNIT_LINE))->text();
        return int(QDialog::Accepted);
    };
    f.window.show();
    // The click must go to a window the platform has mapped; before that, no context menu would be
    // offered.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // A right click on the window's own background, through the platform window as a user's click
    // comes, so the menu is the one the window itself offers.
    const QPoint spot(1, 1);
    // The spot must be the dialog's own background, not a child, or a child's menu could answer
    // the click.
    QCOMPARE(f.window.childAt(spot), nullptr);
    QTest::mouseClick(f.window.windowHandle(), Qt::RightButton, Qt::NoModifier, spot);
#ifdef _WIN32
    // On Windows the entry is in the system menu, not in a menu of the window's own; choosing it sends
    // the window WM_SYSCOMMAND with the entry's id, which reaches it as the platform's native message.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    struct NativeEvents : QDialog {  // reaches the window's handler, virtual and protected, as the platform does
        using QDialog::nativeEvent;
    };
    // Builds a WM_SYSCOMMAND for this window and hands it to the window's handler. True means the
    // window handled the message and set the result to 0.
    const auto deliver = [&f](WPARAM command) {
        MSG message{};
        message.hwnd = reinterpret_cast<HWND>(f.window.winId());
        message.message = WM_SYSCOMMAND;
        message.wParam = command;
        qintptr result = -1;
        QDialog& dialog = f.window;
        // Taking the member pointer through the derived class makes the protected function
        // reachable here; since it is virtual, the call still runs the main window's override.
        return (dialog.*(&NativeEvents::nativeEvent))("windows_generic_MSG", &message, &result) && result == 0;
    };
    // A system command the window does not own must not be claimed, so the system's own handling
    // stays in force.
    QVERIFY(!deliver(SC_KEYMENU));  // the system's own commands stay the system's
    QVERIFY(f.opened.empty());
    QVERIFY(deliver(IDM_ABOUTBOX));
#else
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu != nullptr);
    const QList<QAction*> actions = menu->actions();
    // The menu holds exactly a separator and the About entry.
    QCOMPARE(actions.size(), 2);
    QVERIFY(actions[0]->isSeparator());
    QCOMPARE(actions[1]->text(), QStringLiteral("Zirkconf のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(actions[1]).center());
    // Choosing the entry must close the menu.
    QVERIFY(!menu->isVisible());
#endif
    QCOMPARE(f.opened, std::vector<QString>{QStringLiteral("zirkconf::ui::AboutBox")});
    QCOMPARE(title, QStringLiteral("Zirkconfのﾊﾞｰｼﾞｮﾝ情報"));
    // The box names the image file the window writes into.
    QCOMPARE(unitLine,
             QString::fromUtf8(ABOUT_UNIT_PREFIX) + QDir::toNativeSeparators(QString::fromUtf8(FIXTURE_UNIT_FLASH)));
}

// The status help button opens its dialog; the firmware button starts the flash writer from the
// executable's folder with the listed script, and a failed start is told in a message while the
// window stays usable.
void MainWindowTest::statusHelpAndFirmwareButtons() {
    Fixture f;
    f.Click(IDC_STATUS_HELP);
    QCOMPARE(f.opened, std::vector<QString>{QStringLiteral("zirkconf::ui::StatusHelpDialog")});

    // The files the fake starter reports in the program's folder; the writer and its script are
    // chosen from these.
    f.processes.listing = {"Zirkconf", "TAVOFW.EXE", "Zirknet.s"};
    f.Click(IDC_FIRMWARE);
    QCOMPARE(f.processes.started.size(), std::size_t{1});
    // The program path is the folder of "/opt/q/Zirkconf" plus the writer's file name.
    QCOMPARE(f.processes.started[0].program, std::string("/opt/q/TAVOFW.EXE"));
    QCOMPARE(f.processes.started[0].arguments, (std::vector<std::string>{"-UFIRMONLY", "/opt/q/Zirknet.s"}));
    QVERIFY(f.messages.requests.empty());
    f.processes.startSucceeds = false;
    f.Click(IDC_FIRMWARE);
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"「TAVOMOD Flash Writer」が起動できませんでした。"});
    // The box asks for no icon here; the existing comment says how it still shows an exclamation
    // mark.
    QVERIFY(f.messages.requests[0].icon == MessageIcon::None);  // shown with the exclamation mark
    QVERIFY(f.window.isEnabled());
}

// A range that is neither 0 nor 1 leaves both buttons of its pair unchecked. Collecting then
// stores -1 rather than failing, and the pair becomes exclusive again once a button is clicked.
void MainWindowTest::rangeOutsidePairShowsNeither() {
    Fixture f;
    f.window.Settings().rangeAD0 = 5;
    f.window.ShowSettings();
    QVERIFY(!f.Button(IDC_AD0_UNIPOLAR)->isChecked() && !f.Button(IDC_AD0_BIPOLAR)->isChecked());
    QVERIFY(f.window.CollectSettings());
    QCOMPARE(f.window.Settings().rangeAD0, -1);
    f.Click(IDC_AD0_BIPOLAR);  // the pair is exclusive again
    f.Click(IDC_AD0_UNIPOLAR);
    QVERIFY(!f.Button(IDC_AD0_BIPOLAR)->isChecked());
}

// The simulated unit kept in a file: a write creates the image, at least two 4096-byte blocks, and
// a read afterwards brings the written port back.
void MainWindowTest::simulatedUnitRoundTrip() {
    QTemporaryDir dir;
    const std::string image = (dir.path() + QStringLiteral("/flash.bin")).toStdString();
    const auto unit = MakeSimulatedUnit(image);
    Fixture f("Zirkconf", unit.get());
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("1234"));
    f.Click(IDC_WRITE);
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"正常に終了しました。"});
    QVERIFY(QFileInfo(QString::fromStdString(image)).size() >= 8192);
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("1"));
    f.Click(IDC_READ);
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("1234"));
    // Only the write's success message: a successful read shows none.
    QCOMPARE(f.messages.requests.size(), std::size_t{1});
}

// An image that may not be written still reads; a write tells the simulated unit's status for it.
void MainWindowTest::simulatedUnitReadOnlyImage() {
    QTemporaryDir dir;
    // Execute permission for others on the folder, so that any user can reach the image inside.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther);  // for any user
    const std::string image = (dir.path() + QStringLiteral("/flash.bin")).toStdString();
    const auto unit = MakeSimulatedUnit(image);
    Fixture f("Zirkconf", unit.get());
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("1234"));
    f.Click(IDC_WRITE);
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"正常に終了しました。"});

    // Makes the image read-only for the rest of the test; where that is impossible the test is
    // skipped with its reason.
    const zirkconf::testing::ReadOnlyFile readOnly(image);
    if (!readOnly.Active()) {
        QSKIP(readOnly.Reason().c_str());
    }
    // Cleared so that only the messages from the read-only part are counted.
    f.messages.requests.clear();
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("1"));
    f.Click(IDC_READ);
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("1234"));
    QVERIFY(f.messages.requests.empty());
    f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("5678"));
    f.Click(IDC_WRITE);
    // The message carries the simulated unit's status for the refused write.
    QCOMPARE(f.messages.Texts(), std::vector<std::string>{"書き込みに失敗しました。QD_STATUS = E0000106"});
    f.Click(IDC_READ);
    // The failed write left the image as it was, so the read shows the earlier 1234.
    QCOMPARE(f.Edit(IDC_SERVER_PORT)->text(), QStringLiteral("1234"));
}

// The title marks the simulated unit only; the About box names the unit's file, whichever it is.
void MainWindowTest::titleAndAboutNameTheUnit_data() {
    // The kind is carried as an int, and cast back to the enum when the row is run.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("aboutPrefix");
    QTest::newRow("simulated") << int(DeviceChoice::Kind::Simulated) << QStringLiteral("Zirkconf - シミュレーション")
                               << QString::fromUtf8(ABOUT_UNIT_PREFIX);
    QTest::newRow("library") << int(DeviceChoice::Kind::Library) << QStringLiteral("Zirkconf")
                             << QString::fromUtf8(ABOUT_LIBRARY_PREFIX);
    QTest::newRow("unusable library") << int(DeviceChoice::Kind::Unusable) << QStringLiteral("Zirkconf")
                                      << QString::fromUtf8(ABOUT_UNUSABLE_LIBRARY_PREFIX);
}

// The same window with each kind of device: the title, the About box's line and the caption of a
// message box.
void MainWindowTest::titleAndAboutNameTheUnit() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, aboutPrefix);
    const std::filesystem::path file = "/opt/maker/TAVOMOD.so";
    MemoryUnit unit;
    // Unreachable, so the read below makes exactly one message, whose caption can be checked.
    unit.SetReachable(false);
    Fixture f("Zirkconf", &unit, DeviceChoice::Kind(kind), file);
    f.window.show();
    QCOMPARE(f.window.windowTitle(), title);
    QString unitLine;
    f.answerDialog = [&](QDialog& dialog) {
        unitLine = qobject_cast<QLabel*>(dynamic_cast<AboutBox&>(dialog).Built().Widgets().at(ABOUT_UNIT_LINE))->text();
        return int(QDialog::Accepted);
    };
    // Called directly, without going through the menu.
    f.window.OnAboutCommand();
    QCOMPARE(unitLine, aboutPrefix + QDir::toNativeSeparators(QStringLiteral("/opt/maker/TAVOMOD.so")));
    // Message boxes keep the application's name as their caption.
    f.Click(IDC_READ);
    QCOMPARE(f.messages.requests.size(), std::size_t{1});
    QCOMPARE(f.messages.requests[0].caption, std::string("Zirkconf"));
}

// Through the stand-in library named by ZIRKCONF_DEVICE_LIBRARY, each transfer makes the same calls and leaves
// the same image as through the in-process simulated unit; the simulated unit's own image is never touched.
void MainWindowTest::transfersThroughTheLoadedLibrary_data() {
    // The bytes of block 1; block 0 before it is erased flash in every row.
    QTest::addColumn<QByteArray>("start");      // block 1 of the image before the transfer
    QTest::addColumn<bool>("write");            // else read
    QTest::addColumn<QStringList>("messages");  // what the user is told
    QTest::addColumn<QString>("port");          // edit 1000 after the transfer
    QTest::addColumn<QString>("call");          // a call the transfer must have made
    DeviceSettings stored;
    stored.serverPort = 4321;
    const SettingsRecord record = EncodeSettings(stored);
    // 4096 bytes of 0xFF.
    const QByteArray erased(4096, '\xFF');
    // The record followed by erased bytes up to a full block, so the record is the latest and only
    // one.
    const QByteArray withRecord =
        QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size())) + erased.mid(128);
    // 128 bytes that are no record, so a write must first ask and then erase block 1.
    const QByteArray foreign = QByteArray(128, 'x') + erased.mid(128);
    const QString done = QStringLiteral("正常に終了しました。");
    // Each row names one call, in handle-normalized form, that must show in the trace: handle,
    // offset, count, status.
    QTest::newRow("write") << erased << true << QStringList{done} << QStringLiteral("1234")
                           << QStringLiteral("FlashWrite h1 4096 128 0");
    QTest::newRow("read") << withRecord << false << QStringList{} << QStringLiteral("4321")
                          << QStringLiteral("FlashRead h1 4096 4096 0");
    QTest::newRow("erase and write") << foreign << true
                                     << QStringList{QString::fromUtf8(MSG_CONFIRM_ERASE.data(),
                                                                      qsizetype(MSG_CONFIRM_ERASE.size())),
                                                    done}
                                     << QStringLiteral("1234") << QStringLiteral("FlashEraseBlk h1 1 0");
}

// The same transfer runs twice: through the simulated unit inside this process with its calls
// traced, then through the library chosen from the environment as the program would at start.
// Messages, the port shown, the normalized call lists and the final images must match, and the
// simulated unit's default image must never be created.
void MainWindowTest::transfersThroughTheLoadedLibrary() {
    QFETCH(QByteArray, start);
    QFETCH(bool, write);
    QFETCH(QStringList, messages);
    QFETCH(QString, port);
    QFETCH(QString, call);
    QVERIFY(StandInFolder().isValid());
    const QTemporaryDir dir;
    // Block 0 erased plus the row's block 1: an 8192-byte image.
    const QByteArray image = QByteArray(4096, '\xFF') + start;
    struct Outcome {
        std::vector<std::string> calls;
        QByteArray image;
        QStringList messages;
        QString port;
    };
    // Builds a fresh window over the given device, presses write or read with 1234 in the port and
    // returns what the user was told and what the port shows. The calls and the image are filled
    // in by the caller.
    const auto transfer = [&](DeviceAccess& device, DeviceChoice::Kind kind, const std::filesystem::path& file) {
        Fixture f("Zirkconf", &device, kind, file);
        // Yes answers the erase question of the third row; the other rows never ask, so the answer
        // stays unused.
        f.messages.answers = {MessageAnswer::Yes};  // to the question before an erase
        f.Edit(IDC_SERVER_PORT)->setText(QStringLiteral("1234"));
        f.Click(write ? IDC_WRITE : IDC_READ);
        Outcome outcome;
        for (const std::string& text : f.messages.Texts()) outcome.messages << QString::fromStdString(text);
        outcome.port = f.Edit(IDC_SERVER_PORT)->text();
        return outcome;
    };

    // The in-process simulated unit.
    const QString simulatedImage = dir.filePath(QStringLiteral("simulated.bin"));
    PutFile(simulatedImage, image);
    Outcome expected;
    {
        const auto simulated = MakeSimulatedUnit(simulatedImage.toStdU16String());
        TracingDevice tracing(*simulated);
        expected = transfer(tracing, DeviceChoice::Kind::Simulated, simulatedImage.toStdU16String());
        expected.calls = tracing.lines;
    }
    expected.image = FileBytes(simulatedImage);
    QCOMPARE(expected.messages, messages);
    QCOMPARE(expected.port, port);
    // The trace is compared by the handle's order of opening, not its value.
    const std::vector<std::string> calls = SameHandles(expected.calls);
    QVERIFY(std::find(calls.begin(), calls.end(), call.toStdString()) != calls.end());

    // The stand-in, chosen as the program chooses at start; the variable of the simulated unit's image is set too.
    const QString libraryImage = StandInFolder().filePath(QStringLiteral("flash.bin"));
    const QString trace = StandInFolder().filePath(QStringLiteral("trace.txt"));
    const QString unitFlash = dir.filePath(QStringLiteral("unit-flash.bin"));
    PutFile(libraryImage, image);
    // Removed first, so lines left by an earlier row are not read back as this row's calls.
    QFile::remove(trace);
    Environment environment;
    // The device library variable names the library to load; the next two variables tell it where
    // its image and trace go.
    environment.Set(DEVICE_LIBRARY_ENV, STAND_IN_LIBRARY);
    environment.Set("ZIRK_STAND_IN_FLASH", libraryImage.toStdU16String());
    environment.Set("ZIRK_STAND_IN_TRACE", trace.toStdU16String());
    // The simulated unit's image variable is set as well, to a file that must still not exist at
    // the end.
    environment.Set(UNIT_FLASH_ENV, unitFlash.toStdU16String());
    Outcome actual;
    {
        // The device search from the start of the program, over the environment set above.
        const DeviceChoice choice = ChooseDevice(StartDeviceSearch(DefaultUnitFlashPath(), nullptr));
        QCOMPARE(int(choice.kind), int(DeviceChoice::Kind::Library));
        QCOMPARE(choice.path, std::filesystem::path(STAND_IN_LIBRARY));
        RecordingMessages startMessages;
        // A usable library must bring no message at start.
        TellUnusableDevice(choice, startMessages, "Zirkconf");
        QVERIFY(startMessages.requests.empty());
        actual = transfer(*choice.device, choice.kind, choice.path);
    }
    // The calls the loaded library wrote into its trace file, one per line.
    actual.calls = TextLines(trace);
    actual.image = FileBytes(libraryImage);
    QCOMPARE(actual.messages, expected.messages);
    QCOMPARE(actual.port, expected.port);
    QCOMPARE(SameHandles(actual.calls), SameHandles(expected.calls));
    QVERIFY(actual.image == expected.image);
    // Choosing the library must not have created or written the simulated unit's image.
    QVERIFY(!QFileInfo::exists(unitFlash));
}

// A library named but unusable is told once at start, by file and cause; the window then runs without the
// simulated unit's mark, and every transfer fails: never a success, never a fall-back to the simulated unit.
void MainWindowTest::unusableLibraryToldAtStart_data() {
    // A relative name is placed in the test's temporary folder; an absolute one is used as it
    // stands.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // written into the file unless null
    QTest::addColumn<QString>("cause");
    // The missing file sits in a subfolder that is never created.
    QTest::newRow("missing file") << QStringLiteral("missing/TAVOMOD.dll") << QByteArray()
                                  << QStringLiteral("ファイルがありません。");
    QTest::newRow("text file") << QStringLiteral("TAVOMOD.dll") << QByteArray("TAVO_OpenA TAVO_Close\n")
                               << QStringLiteral("ライブラリではない");
    // The cause is computed from the same header by the program's own functions, so the expected
    // text follows the platform the test runs on.
    QTest::newRow("other class") << QStringLiteral("TAVOMOD.dll") << OtherClassLibrary()
                                 << QString::fromStdString(DescribeMachine(ParseLibraryHeader(std::span(
                                        reinterpret_cast<const std::uint8_t*>(OtherClassLibrary().constData()),
                                        std::size_t(OtherClassLibrary().size())))));
    // A null content: the library named by this constant is used as it is, not written by the
    // test.
    QTest::newRow("no TAVO_FlashEraseBlk") << QString::fromUtf8(STAND_IN_NO_ERASE_LIBRARY) << QByteArray()
                                           << QStringLiteral("関数 TAVO_FlashEraseBlk がありません。");
}

// An unusable library is chosen as Unusable, told once in a warning naming the file and the cause,
// and thereafter every transfer fails with the connection message; the simulated unit's image is
// never created.
void MainWindowTest::unusableLibraryToldAtStart() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    const QTemporaryDir dir;
    const QString library = QDir::isAbsolutePath(file) ? file : dir.filePath(file);
    // Only rows with content get a file; the missing-file row leaves none.
    if (!content.isNull()) PutFile(library, content);
    const QString unitFlash = dir.filePath(QStringLiteral("unit-flash.bin"));
    Environment environment;
    environment.Set(DEVICE_LIBRARY_ENV, library.toStdU16String());
    environment.Set(UNIT_FLASH_ENV, unitFlash.toStdU16String());

    const DeviceChoice choice = ChooseDevice(StartDeviceSearch(DefaultUnitFlashPath(), nullptr));
    QCOMPARE(int(choice.kind), int(DeviceChoice::Kind::Unusable));
    // The window is built over whatever device the choice holds for an unusable library.
    Fixture f("Zirkconf", choice.device.get(), choice.kind, choice.path);
    TellUnusableDevice(choice, f.messages, "Zirkconf");
    QCOMPARE(f.messages.requests.size(), std::size_t{1});
    const MessageRequest box = f.messages.requests[0];
    QCOMPARE(box.caption, std::string("Zirkconf"));
    QVERIFY(box.icon == MessageIcon::Exclamation);
    QVERIFY(box.buttons == MessageButtons::Ok);
    const QString told = QString::fromStdString(box.text);
    // The message must name the library's full path and the row's cause; on failure the whole text
    // is printed.
    QVERIFY2(told.contains(library) && told.contains(cause) && told.contains(QStringLiteral("できません")),
             qPrintable(told));

    f.window.show();
    // No simulation mark: the window does not fall back to the simulated unit.
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Zirkconf"));
    f.Click(IDC_WRITE);
    f.Click(IDC_READ);
    const std::string failed(MSG_CONNECT_FAILED);
    // The start message followed by one connection failure for the write and one for the read.
    QCOMPARE(f.messages.Texts(), (std::vector<std::string>{box.text, failed, failed}));
    QVERIFY(!QFileInfo::exists(unitFlash));
}

// Builds the application object and runs every private slot in declared order, initTestCase first,
// each data row as a run of its own.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
