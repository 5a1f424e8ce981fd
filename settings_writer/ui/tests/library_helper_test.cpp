// The helper process that serves a device library of the other bitness: the real helper with the test's
// stand-in library, and this program itself playing a helper that fails in each way it can.
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library_helper.hpp"
#include "test_support.hpp"
#include "zirkconf/helper_protocol.hpp"
#include "zirkconf/transfer.hpp"

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#include <csignal>
#endif

using namespace zirkconf;
using namespace zirkconf::ui;
using Clock = std::chrono::steady_clock;

namespace {

// Prefix that main looks for in a sole argument to run this program as a misbehaving helper
// instead of the tests. The test hands FAKE plus the mode to Start, and the helper process is this
// same program.
constexpr const char* FAKE = "fake-helper:";
// Name of an environment variable holding a file path. When it is set, the fake helper writes its
// process id there, so the test can later ask whether that process still runs.
constexpr const char* PID_FILE = "ZIRK_FAKE_HELPER_PID";

// This program as a helper that misbehaves as `mode` says; ends when its input does (except "deaf").
int FakeHelper(const std::string& mode) {
#ifdef Q_OS_WIN
    // Binary mode on both standard streams keeps the C runtime from translating or stopping at
    // bytes inside a frame. Text mode would corrupt the requests read and the replies written.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    // Written before any request is read, so the id is on disk even for a helper that is killed
    // while it sleeps.
    if (const char* file = std::getenv(PID_FILE)) {
        std::ofstream(file) << pid;
    }
    // Each reply is flushed at once; otherwise the bytes could stay in the stdio buffer while the
    // parent waits on its pipe.
    const auto reply = [](const std::vector<std::uint8_t>& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    };
    // Bytes gather here until DecodeRequest calls them a complete frame; the buffer is then
    // emptied for the next request.
    std::vector<std::uint8_t> input;
    int requests = 0;
    // Each round takes a byte or ends with the input.
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        input.push_back(static_cast<std::uint8_t>(c));
        // The whole buffer is decoded again after every byte, so the end of a frame is found
        // without knowing its length beforehand.
        const auto request = DecodeRequest(input);
        if (request.state != FrameState::Complete) continue;
        input.clear();
        ++requests;
        // In this mode every complete request, the first included, is answered with bytes the test
        // expects to be refused as a reply, so Start fails with its cause.
        if (mode == "garbage") {
            reply({0xFF, 0xFF, 0xFF, 0xFF});
        } else if (mode == "deaf") {
            // Ignores the end of its input too: only being ended ends it.
            std::this_thread::sleep_for(std::chrono::seconds(60));
            // Only reached if the parent has not ended the process within 60 s; the test requires
            // everything to finish in 20 s.
            return 3;
        } else if (requests == 1) {
            reply(EncodeReply({.call = HelperCall::Start}));
        } else if (mode == "exits") {
            // The second request is the open; the process exits without a reply, so the open must
            // fail.
            return 4;
        }  // "silent": reads on and never answers again
    }
    // The input ended; in "silent" mode this is the only way out.
    return 0;
}

// On Windows, a process that cannot be opened counts as gone, and a zero-timeout wait that times
// out means it has not ended. On POSIX, signal 0 only checks that the id still exists.
bool Running(unsigned long pid) {
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

// On Windows the path goes through a wide string, so a non-ASCII location survives the conversion
// to std::filesystem::path.
std::filesystem::path SelfPath() {
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath().toStdWString();
#else
    return QCoreApplication::applicationFilePath().toStdString();
#endif
}

// An unreadable or missing file gives an empty vector; for the pid file that parses to 0 and fails
// the check below.
std::vector<std::uint8_t> FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

class LibraryHelperTest : public QObject {
    Q_OBJECT

private slots:
    // init runs before each test function; dir_ is created once with the test object and shared by
    // them all.
    void init() { QVERIFY(dir_.isValid()); }

    // "garbage" and "deaf" fail already at Start with a cause and no device. "exits" and "silent"
    // pass Start with an empty cause and fail only on the open.
    void aHelperThatFailsIsToldAndNeverWaitedForAgain_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("cause");
        QTest::newRow("answers garbage") << "garbage" << false
                                         << QStringLiteral("補助プログラムの応答が正しくありません。");
        QTest::newRow("answers nothing") << "deaf" << false << QStringLiteral("補助プログラムが応答しません。");
        QTest::newRow("ends at the open") << "exits" << true << QString();
        QTest::newRow("stops answering") << "silent" << true << QString();
    }
    void aHelperThatFailsIsToldAndNeverWaitedForAgain() {
        QFETCH(QString, mode);
        QFETCH(bool, starts);
        QFETCH(QString, cause);
        const QString pidFile = dir_.filePath("pid");
        // Set before the helper starts, so the child process inherits it.
        qputenv(PID_FILE, QFile::encodeName(pidFile));
        // The helper is this program, serving only PeX86. It gets 3000 ms to start and 500 ms for
        // the open and each call.
        const auto helper = MakeProcessLibraryHelper(SelfPath(), {LibraryMachine::PeX86},
                                                     {.start = FAKE_START, .open = CALL, .call = CALL});
        QVERIFY(helper->Serves(LibraryMachine::PeX86));
        QVERIFY(!helper->Serves(LibraryMachine::PeX64));
        const auto began = Clock::now();
        LoadedLibrary loaded = helper->Start(std::string(FAKE) + mode.toStdString());
        QCOMPARE(loaded.device != nullptr, starts);
        QCOMPARE(QString::fromStdString(loaded.cause), cause);
        if (loaded.device) {
            // A nonzero handle shows that a failed open writes 0 back rather than leaving the
            // value alone.
            DeviceSession handle = 7;
            QCOMPARE(loaded.device->TAVO_OpenA(handle, "127.0.0.1", TAVO_OPEN_OPTION), HELPER_FAILED);
            QCOMPARE(handle, DeviceSession{0});
            // Broken once, never waited for again.
            const auto broke = Clock::now();
            std::uint8_t buffer[16] = {};
            QCOMPARE(loaded.device->TAVO_FlashRead(1, 0, buffer, sizeof buffer), HELPER_FAILED);
            QCOMPARE(loaded.device->TAVO_Close(1), HELPER_FAILED);
            QVERIFY(Clock::now() - broke < CALL);
        }
        const auto pidText = FileBytes(pidFile);
        const unsigned long pid =
            QByteArray(reinterpret_cast<const char*>(pidText.data()), int(pidText.size())).toULong();
        QVERIFY(pid != 0);
        // The process goes with the device, even one that ignores the end of its input.
        loaded.device.reset();
        QVERIFY(!Running(pid));
        // "deaf" sleeps 60 s, so finishing within 20 s shows the process was ended rather than
        // waited out.
        QVERIFY(Clock::now() - began < std::chrono::seconds(20));
        // Removed so that helpers started by later tests write no pid file.
        qunsetenv(PID_FILE);
    }

    // The helper executable does not exist in the fresh temporary directory; the cause must name
    // its file alone, not the full path.
    void aMissingHelperIsToldByName() {
        const auto helper =
            MakeProcessLibraryHelper(dir_.filePath("ZirkconfDevice32.exe").toStdString(), {LibraryMachine::PeX86});
        const LoadedLibrary loaded = helper->Start(dir_.filePath("TAVOMOD.dll").toStdString());
        QVERIFY(!loaded.device);
        QCOMPARE(QString::fromStdString(loaded.cause),
                 QStringLiteral("補助プログラム ZirkconfDevice32.exe を起動できません。"));
    }

    // Given only a directory, MakeLibraryHelper builds a helper solely for 64-bit Windows, where
    // it serves only PeX86. Everywhere else it returns null.
    void theProgramsOwnHelperServesX86BesideThe64BitProgramOnly() {
        const auto helper = MakeLibraryHelper(dir_.path().toStdString());
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
        QVERIFY(helper);
        QVERIFY(helper->Serves(LibraryMachine::PeX86));
        for (const auto other : {LibraryMachine::PeX64, LibraryMachine::PeOther, LibraryMachine::NotALibrary}) {
            QVERIFY(!helper->Serves(other));
        }
        // Looked for beside the program, under its one name.
        const LoadedLibrary loaded = helper->Start(dir_.filePath("TAVOMOD.dll").toStdString());
        QVERIFY(!loaded.device);
        QCOMPARE(QString::fromStdString(loaded.cause),
                 QStringLiteral("補助プログラム ZirkconfDevice32.exe を起動できません。"));
#else
        QVERIFY(!helper);  // nothing of the other bitness to serve here
#endif
    }

#if defined(ZIRK_DEVICE_HELPER) && defined(ZIRK_STAND_IN)
    // The native helper with the native stand-in: the whole path a 32-bit library takes on Windows.
    void transfersThroughTheHelperMakeTheCallsAndImageOfTheLibraryInProcess() {
        const auto run = [this](const QString& name, bool throughHelper) {
            const QString flash = dir_.filePath(name + ".bin");
            const QString trace = dir_.filePath(name + ".trace");
            qputenv("ZIRK_STAND_IN_FLASH", QFile::encodeName(flash));
            qputenv("ZIRK_STAND_IN_TRACE", QFile::encodeName(trace));
            // Elf64, the machine of the native helper built here, so the path can be run on this
            // system.
            const auto helper = MakeProcessLibraryHelper(ZIRK_DEVICE_HELPER, {LibraryMachine::Elf64});
            LoadedLibrary loaded = throughHelper ? helper->Start(ZIRK_STAND_IN) : LoadDeviceLibrary(ZIRK_STAND_IN);
            // On load failure the cause becomes the log, so the QVERIFY2 below prints it.
            if (!loaded.device) return std::make_pair(QByteArray(loaded.cause.c_str()), std::vector<std::uint8_t>{});
            testing::RecordingMessages boxes;
            const TransferMessages messages{boxes, "Zirkconf"};
            DeviceSettings settings;
            settings.serverPort = 2323;
            settings.clientEnabled = true;
            settings.remoteServer = "192.168.0.200";
            ConnectionOptions options;
            WriteSettingsToDevice(*loaded.device, options, settings, messages);
            // The second write repeats with autoAddress 0, so both values of that option reach the
            // library.
            options.autoAddress = 0;
            WriteSettingsToDevice(*loaded.device, options, settings, messages);
            const auto read = ReadSettingsFromDevice(*loaded.device, options, DeviceSettings{}, messages);
            // The device is released before the trace and flash files are read; in the helped run
            // this ends the helper process.
            loaded.device.reset();
            QByteArray log;
            for (const auto& text : boxes.Texts()) log += QByteArray::fromStdString(text) + '\n';
            log += read ? QByteArray::number(read->serverPort) : QByteArray("none");
            const auto calls = FileBytes(trace);
            log += '\n' + QByteArray(reinterpret_cast<const char*>(calls.data()), int(calls.size()));
            return std::make_pair(log, FileBytes(flash));
        };
        // In-process runs first; its results are what the helped run must reproduce byte for byte.
        const auto inProcess = run("in-process", false);
        const auto helped = run("helped", true);
        qunsetenv("ZIRK_STAND_IN_FLASH");
        qunsetenv("ZIRK_STAND_IN_TRACE");
        QVERIFY2(inProcess.first.contains("FlashWrite"), inProcess.first.constData());
        QVERIFY(inProcess.first.contains("正常に終了しました。"));
        // Equal logs mean the same messages, the same read value and the same library calls in the
        // same order; equal images mean the same flash contents.
        QCOMPARE(helped.first, inProcess.first);
        QCOMPARE(helped.second, inProcess.second);
    }

    void aLibraryTheHelperCannotUseIsToldWithItsCause_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("cause");
        // Only "no erase" checks a word in the cause. An empty expected cause makes contains()
        // true, so the other rows check only that a cause exists.
        QTest::newRow("no erase") << QStringLiteral(ZIRK_STAND_IN_NO_ERASE) << QStringLiteral("TAVO_FlashEraseBlk");
        QTest::newRow("not a library") << QStringLiteral(ZIRK_DEVICE_HELPER_SOURCE) << QString();
        QTest::newRow("missing") << dir_.filePath("missing.so") << QString();
    }
    void aLibraryTheHelperCannotUseIsToldWithItsCause() {
        QFETCH(QString, library);
        QFETCH(QString, cause);
        const auto helper = MakeProcessLibraryHelper(ZIRK_DEVICE_HELPER, {LibraryMachine::Elf64});
        const LoadedLibrary loaded = helper->Start(library.toStdString());
        QVERIFY(!loaded.device);
        // The loader's own cause, as it gives it in this process.
        QCOMPARE(loaded.cause, LoadDeviceLibrary(library.toStdString()).cause);
        QVERIFY(!loaded.cause.empty());
        QVERIFY(QString::fromStdString(loaded.cause).contains(cause));
    }
#endif

private:
    // Long enough for a process to start under a sanitizer or wine.
    static constexpr std::chrono::milliseconds FAKE_START{3000};
    // Per-call limit for the fake helper, also the bound within which calls on a broken helper
    // must return.
    static constexpr std::chrono::milliseconds CALL{500};
    QTemporaryDir dir_;
};

int main(int argc, char** argv) {
    // Checked before QCoreApplication is created, so a fake helper run sets up no application or
    // test object. The mode is the rest of the argument after the prefix.
    if (argc == 2 && std::strncmp(argv[1], FAKE, std::strlen(FAKE)) == 0) {
        return FakeHelper(argv[1] + std::strlen(FAKE));
    }
    QCoreApplication app(argc, argv);
    LibraryHelperTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "library_helper_test.moc"
