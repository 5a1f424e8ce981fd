// Doubles and fixtures shared by the window tests.
#pragma once

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "firmware_launcher.hpp"
#include "option_store.hpp"
#include "zirkconf/message_box.hpp"

namespace zirkconf::ui::testing {

// Bytes of one kana in the narrow encoding that records and limits count: 3 in UTF-8 (Linux), 2 in the
// Japanese code page 932, 1 in a Windows code page without kana (where it becomes "?").
inline int KanaBytes() {
    return int(QStringLiteral("あ").toLocal8Bit().size());
}

// Types text of any script, one key press per character (QTest::keyClicks takes Latin-1 only).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Records every box and answers from a queue of prepared answers (the box's default otherwise).
class RecordingMessages final : public MessageBoxService {
public:
    MessageAnswer ShowMessage(const MessageRequest& request) override {
        requests.push_back(request);
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.defaultButton;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& request : requests) texts.push_back(request.text);
        return texts;
    }

    std::vector<MessageRequest> requests;
    std::deque<MessageAnswer> answers;
};

class FakeProcessStarter final : public ProcessStarter {
public:
    std::vector<std::string> ListDirectory(const std::string& directory) override {
        listed.push_back(directory);
        return listing;
    }
    bool StartDetached(const WriterCommand& command) override {
        started.push_back(command);
        return startSucceeds;
    }

    std::vector<std::string> listing;
    std::vector<std::string> listed;
    std::vector<WriterCommand> started;
    bool startSucceeds = true;
};

// A fresh per-user profile for each test. Elsewhere QSettings write below a temporary folder; on Windows
// they write to the registry, which no folder redirects: there the key HKEY_CURRENT_USER\Software\Quendal is
// emptied when the outermost profile of a test is made and when it ends, so no test sees another's values.
// The Zirkconf tests of one build therefore run one at a time on Windows (their ctest resource lock).
class TempProfile {
public:
    TempProfile() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
#ifdef Q_OS_WIN
        if (depth_++ == 0) ClearRegistry();
#endif
    }
    ~TempProfile() {
#ifdef Q_OS_WIN
        if (--depth_ == 0) ClearRegistry();
#endif
    }
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    QString Path() const {
        return dir_.path();
    }
    // Where the program keeps the options of `application`, as QSettings name it.
    QString FileFor(const QString& application) const {
#ifdef Q_OS_WIN
        return QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Quendal\\") + application;
#else
        return dir_.path() + QStringLiteral("/Quendal/") + application + QStringLiteral(".conf");
#endif
    }
    // The stored options of `application` read directly: the file, or the registry key on Windows.
    std::unique_ptr<QSettings> Raw(const QString& application) const {
#ifdef Q_OS_WIN
        return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quendal\\") + application,
                                           QSettings::NativeFormat);
#else
        return std::make_unique<QSettings>(FileFor(application), QSettings::IniFormat);
#endif
    }
    // Whether any option of `application` is stored.
    bool Stored(const QString& application) const {
#ifdef Q_OS_WIN
        return !Raw(application)->allKeys().isEmpty();
#else
        return QFile::exists(FileFor(application));
#endif
    }
    // Everything stored for `application`, to compare before and after.
    QByteArray Snapshot(const QString& application) const {
#ifdef Q_OS_WIN
        const std::unique_ptr<QSettings> raw = Raw(application);
        QByteArray all;
        for (const QString& key : raw->allKeys())
            all += key.toUtf8() + '=' + raw->value(key).toString().toUtf8() + '\n';
        return all;
#else
        QFile file(FileFor(application));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
#endif
    }

private:
#ifdef Q_OS_WIN
    static void ClearRegistry() {
        QSettings quendal(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quendal"), QSettings::NativeFormat);
        quendal.clear();
    }
    static inline int depth_ = 0;
#endif
    QTemporaryDir dir_;
};

}  // namespace zirkconf::ui::testing
