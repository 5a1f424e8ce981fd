// The address dialog (104): automatic (DHCP) temporary address or a fixed address and mask.
#pragma once

#include <QDialog>

#include "dialog_builder.hpp"
#include "zirkconf/connection_options.hpp"

namespace zirkconf::ui {

class IpAddressEdit;

class AddressDialog final : public QDialog {
    Q_OBJECT

public:
    // The opener's options are copied in before the dialog initialises its controls.
    explicit AddressDialog(const ConnectionOptions& opened, QWidget* parent = nullptr);

    // The values after OK (before OK: the values it was opened with, automatic following the box).
    ConnectionOptions Options() const { return options_; }

    // Fills the two address controls from the members and enables them, or disables and blanks them.
    void SetAddressFieldsEnabled(bool enabled);

    void accept() override;  // the OK command
    const BuiltDialog& Built() const { return built_; }

private:
    void OnAutoClicked();

    BuiltDialog built_;
    ConnectionOptions options_;
    IpAddressEdit* address_ = nullptr;
    IpAddressEdit* mask_ = nullptr;
};

}  // namespace zirkconf::ui
