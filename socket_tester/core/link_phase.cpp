/*
 * Maps a phase and a mode to control settings; a field left empty keeps the control as it is.
 */
#include "link_phase.hpp"

namespace kelpra {

LinkControls LinkControlsFor(short phase, Mode mode) {
    const bool client = mode == Mode::Client;
    LinkControls c;
    switch (phase) {
        case PhaseIdle:
            c.optTypeEnabled = true;
            c.portEnabled = true;
            c.hostEnabled = client;
            c.startEnabled = true;
            // Client mode shows connect captions, server mode shows receive captions.
            c.startCaption = client ? QStringLiteral("接続") : QStringLiteral("受信");
            c.sendEnabled = false;
            c.frameCaption = client ? QStringLiteral("接続先の設定") : QStringLiteral("受信ポートの設定");
            break;
        // All four controls are disabled; both captions stay unchanged.
        case PhaseConnecting:
            c.optTypeEnabled = false;
            c.portEnabled = false;
            c.hostEnabled = false;
            c.startEnabled = false;
            c.sendEnabled = false;
            break;
        case PhaseOpen:
        case PhaseSendDone:
            c.optTypeEnabled = false;
            c.portEnabled = false;
            c.startEnabled = true;
            c.startCaption = QStringLiteral("停止");
            c.sendEnabled = true;
            // Only PhaseOpen empties the data boxes; PhaseSendDone shares every other setting.
            c.emptyDataBoxes = phase == PhaseOpen;
            break;
        // Start stays enabled while sending, but send is disabled until the phase changes.
        case PhaseSending:
            c.optTypeEnabled = false;
            c.portEnabled = false;
            c.startEnabled = true;
            c.sendEnabled = false;
            break;
        // Any other value returns all fields empty, so nothing changes.
        default: break;
    }
    return c;
}

}  // namespace kelpra
