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
#include "temp_profile.hpp"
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

}  // namespace zirkconf::ui::testing
