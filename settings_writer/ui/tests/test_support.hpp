// Doubles and fixtures shared by the window tests.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <deque>
#include <string>
#include <vector>

#include "firmware_launcher.hpp"
#include "option_store.hpp"
#include "zirkconf/message_box.hpp"

namespace zirkconf::ui::testing {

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

// A fresh per-user profile for each test: QSettings write below a temporary folder.
class TempProfile {
public:
    TempProfile() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    QString Path() const { return dir_.path(); }
    QString FileFor(const QString& application) const {
        return dir_.path() + QStringLiteral("/Quendal/") + application + QStringLiteral(".conf");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace zirkconf::ui::testing
