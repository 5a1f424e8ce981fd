// Connection phase of the window and what each phase allows.
#pragma once

#include <QString>
#include <optional>

namespace kelpra {

enum LinkPhase : short {
    PhaseIdle = 0,
    PhaseConnecting = 1,
    PhaseOpen = 2,
    PhaseSendDone = 3,
    PhaseSending = 4,
};

enum class Mode { Client, Server };

// What ApplyLinkPhase sets on the controls; an empty optional means "leave as it is".
struct LinkControls {
    std::optional<bool> optTypeEnabled;
    std::optional<bool> portEnabled;
    std::optional<bool> hostEnabled;
    std::optional<bool> startEnabled;
    std::optional<QString> startCaption;
    std::optional<bool> sendEnabled;
    std::optional<QString> frameCaption;
    bool emptyDataBoxes = false;

    bool operator==(const LinkControls&) const = default;
};

// The table behind ApplyLinkPhase. Values outside 0..4 change nothing.
LinkControls LinkControlsFor(short phase, Mode mode);

}  // namespace kelpra
