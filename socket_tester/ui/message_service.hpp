// The window's one modal message box sits behind this, so tests can answer it without blocking.
#pragma once

#include <QString>

class QWidget;

namespace kelpra {

class MessageService {
public:
    virtual ~MessageService() = default;
    // A warning box with an OK button only; returns once the user has answered it.
    virtual void Warning(QWidget* parent, const QString& title, const QString& text) = 0;
};

class BoxMessageService final : public MessageService {
public:
    void Warning(QWidget* parent, const QString& title, const QString& text) override;
};

// Maps the window's font families onto the Japanese fonts this system has; call before building windows.
void InstallFontSubstitutions();

}  // namespace kelpra
