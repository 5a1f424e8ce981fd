// The message box service: how Zirkconf's logic asks the user something or tells an outcome.
//
// The windows implement it with real modal boxes; tests plug in a recorder with prepared answers.
// Texts are UTF-8.
#pragma once

#include <string>

namespace zirkconf {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

enum class MessageIcon { None, Exclamation, Information, Question, Error };

enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
    std::string text;
    std::string caption;  // the application name
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    MessageAnswer defaultButton = MessageAnswer::Ok;  // one of the buttons shown

    friend bool operator==(const MessageRequest&, const MessageRequest&) = default;
};

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows the box modally and returns the button the user chose (Cancel or No when it was dismissed).
    virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
};

}  // namespace zirkconf
