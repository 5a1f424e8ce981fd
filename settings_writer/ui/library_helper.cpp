/*
 * Starts a separate helper program that loads a device library this process cannot, and exchanges
 * bytes with it over the child's standard input and output. ProcessLibraryHelper says which
 * machine types it serves, starts a ProcessChannel with the library path as the sole argument, and
 * hands the running channel to StartHelperDevice with its timeouts. ProcessChannel wraps one
 * QProcess: Write and Read each block no later than a deadline, and the destructor closes the
 * helper's input, then kills it if it lingers. MakeLibraryHelper returns a helper only in 64-bit
 * x86 Windows builds and null elsewhere.
 */
#include "library_helper.hpp"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zirkconf::ui {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a deadline into the int millisecond wait QProcess takes: a passed deadline gives 0, and
// anything beyond a day is capped at 86400000 so the cast cannot overflow; a deadline 1.5 s away
// gives 1500.
int MillisecondsUntil(HelperChannel::Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// On Windows the path goes through its wide form so non-ASCII names survive; elsewhere the narrow
// form is read as UTF-8.
QString PathText(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

// Copies the char8_t text byte for byte so it can be joined into a UTF-8 message.
std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The helper's standard input and output; its standard error is Zirkconf's.
class ProcessChannel final : public HelperChannel {
public:
    ProcessChannel() {
        // The helper's standard error bypasses the channel, so Read sees only its standard output.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_WIN
        // The helper has no window; nor may Windows open a console for it.
        process_.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
    }
    ProcessChannel(const ProcessChannel&) = delete;
    ProcessChannel& operator=(const ProcessChannel&) = delete;

    ~ProcessChannel() override {
        // Nothing to end for a helper that never started or has already exited.
        if (process_.state() == QProcess::NotRunning) return;
        // The helper ends when its input does; one that does not is ended.
        process_.closeWriteChannel();
        // Waits up to 2 s for the helper to exit on closed input, then kills it and waits up to 2
        // s more before the QProcess member goes.
        if (!process_.waitForFinished(2000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    bool Start(const std::filesystem::path& program, const std::filesystem::path& library,
               std::chrono::milliseconds timeout) {
        process_.start(PathText(program), QStringList{PathText(library)}, QIODevice::ReadWrite);
        // A missing program and one that does not start within the timeout both come back as
        // false.
        return process_.waitForStarted(static_cast<int>(timeout.count()));
    }

    bool Write(std::span<const std::uint8_t> bytes, Deadline deadline) override {
        // QProcess buffers the whole write; a short count is a failure before anything is flushed.
        if (process_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
            return false;
        }
        // Each round hands some bytes on, or ends by the deadline.
        for (int round = 0; round < 1000 && process_.bytesToWrite() > 0; ++round) {
            if (process_.state() != QProcess::Running) return false;
            if (!process_.waitForBytesWritten(MillisecondsUntil(deadline)) && Clock::now() >= deadline) break;
        }
        // Ends when the buffer is empty, the helper stops, the deadline passes or after 1000
        // rounds; the result reports only whether the helper still runs, not that every byte left
        // the buffer.
        return process_.state() == QProcess::Running;
    }

    Received Read(std::span<std::uint8_t> into, Deadline deadline) override {
        // Waits only when nothing is buffered and the helper runs, so buffered bytes return at
        // once.
        if (process_.bytesAvailable() == 0 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(MillisecondsUntil(deadline));
        }
        const qint64 got = process_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
        if (got > 0) return {static_cast<std::size_t>(got), false};
        // No bytes with a running helper is a timeout (flag false); no bytes from a stopped helper
        // marks the end (flag true).
        return {0, process_.state() != QProcess::Running};
    }

    bool Alive() override {
        return process_.state() == QProcess::Running;
    }

private:
    QProcess process_;
};

class ProcessLibraryHelper final : public LibraryHelper {
public:
    ProcessLibraryHelper(std::filesystem::path program, std::vector<LibraryMachine> machines,
                         const HelperTimeouts& timeouts)
        : program_(std::move(program)), machines_(std::move(machines)), timeouts_(timeouts) {}

    bool Serves(LibraryMachine machine) const override {
        // A linear search of the machine list given at construction.
        return std::find(machines_.begin(), machines_.end(), machine) != machines_.end();
    }

    LoadedLibrary Start(const std::filesystem::path& library) override {
        auto channel = std::make_unique<ProcessChannel>();
        if (!channel->Start(program_, library, timeouts_.start)) {
            // A failed start gives no device, only a message naming the helper's file name.
            return {nullptr, "補助プログラム " + Utf8(program_.filename()) + " を起動できません。"};
        }
        // The channel moves into the device, so the process lives and ends with it.
        return StartHelperDevice(std::move(channel), timeouts_);
    }

private:
    std::filesystem::path program_;
    std::vector<LibraryMachine> machines_;
    HelperTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<LibraryHelper> MakeProcessLibraryHelper(const std::filesystem::path& program,
                                                        std::vector<LibraryMachine> machines,
                                                        const HelperTimeouts& timeouts) {
    return std::make_unique<ProcessLibraryHelper>(program, std::move(machines), timeouts);
}

std::unique_ptr<LibraryHelper> MakeLibraryHelper(const std::filesystem::path& programFolder) {
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
    // A 64-bit process cannot load a 32-bit DLL: the 32-bit helper beside the program loads it.
    return MakeProcessLibraryHelper(programFolder / DEVICE_HELPER_32_NAME, {LibraryMachine::PeX86});
#else
    // Marks the parameter used in builds with no helper.
    static_cast<void>(programFolder);
    return nullptr;
#endif
}

}  // namespace zirkconf::ui
