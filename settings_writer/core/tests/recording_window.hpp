// A stand-in for the main window: plays the window's part around the transfers (collect the values
// before a write, show them after a read), logs it in one log with the device calls, and answers
// message boxes from a prepared list.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zirkconf/transfer.hpp"

namespace zirkconf::testing {

class RecordingWindow final : public MessageBoxService {
public:
    explicit RecordingWindow(std::vector<std::string>& log) : log_(log) {}

    // The buttons "設定書込み" and "設定読出し", as the main window runs them.
    void Write(DeviceAccess& device) {
        if (!CollectSettings()) return;
        const WriteResult result = WriteSettingsToDevice(device, connection, settings, Messages());
        recordImage = result.record;
        lastWrite = result;
    }
    void Read(DeviceAccess& device) {
        lastRead = ReadSettingsFromDevice(device, connection, settings, Messages());
        if (!lastRead) return;
        settings = *lastRead;
        ShowSettings();
        UpdateClientControls();
    }
    TransferMessages Messages() { return TransferMessages{*this, "Zirkconf"}; }

    bool CollectSettings() {
        log_.push_back("collect");
        if (collectSucceeds) {
            settings = controls;
        }
        return collectSucceeds;
    }
    void ShowSettings() {
        log_.push_back("show");
        controls = settings;
    }
    void UpdateClientControls() {
        log_.push_back("update");
        clientControlsEnabled = controls.clientEnabled;
    }

    MessageAnswer ShowMessage(const MessageRequest& request) override {
        messages.push_back(request);
        log_.push_back("box " + request.text);
        ExpectShape(request);
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : request.defaultButton;
    }

    // Every box of the transfers with its buttons, icon and default button.
    static void ExpectShape(const MessageRequest& r) {
        EXPECT_EQ(r.caption, "Zirkconf") << r.text;
        const auto expect = [&](MessageButtons buttons, MessageIcon icon, MessageAnswer defaultButton) {
            EXPECT_EQ(r.buttons, buttons) << r.text;
            EXPECT_EQ(r.icon, icon) << r.text;
            EXPECT_EQ(r.defaultButton, defaultButton) << r.text;
        };
        const auto startsWith = [&](std::string_view prefix) { return r.text.rfind(prefix, 0) == 0; };
        if (r.text == MSG_CONFIRM_ERASE) {
            expect(MessageButtons::YesNo, MessageIcon::Question, MessageAnswer::No);
        } else if (r.text == MSG_WRITE_ABORTED || r.text == MSG_WRITE_DONE) {
            expect(MessageButtons::Ok, MessageIcon::Information, MessageAnswer::Ok);
        } else if (r.text == MSG_CONNECT_FAILED || r.text == MSG_READ_FAILED || startsWith(MSG_ERASE_FAILED_PREFIX) ||
                   startsWith(MSG_WRITE_FAILED_PREFIX)) {
            expect(MessageButtons::Ok, MessageIcon::Exclamation, MessageAnswer::Ok);
        } else {
            ADD_FAILURE() << "unknown message: " << r.text;
        }
    }

    // What CollectSettings takes in, and what ShowSettings puts out.
    DeviceSettings controls;
    bool collectSucceeds = true;
    bool clientControlsEnabled = false;
    DeviceSettings settings;
    ConnectionOptions connection;
    SettingsRecord recordImage{};
    std::deque<MessageAnswer> answers;
    std::vector<MessageRequest> messages;
    // What the last transfers gave back.
    std::optional<WriteResult> lastWrite;
    std::optional<DeviceSettings> lastRead;

private:
    std::vector<std::string>& log_;
};

}  // namespace zirkconf::testing
