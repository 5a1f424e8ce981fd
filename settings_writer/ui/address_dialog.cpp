/*
 * Edits a copy of the opener's connection options: either the automatic-address flag or a fixed
 * device address and subnet mask, each mask and address shown in an IP address control built from
 * the dialog template. The automatic box switches the two controls between filled-and-enabled and
 * blanked-and-disabled, and the flag in the copy follows the box at once. OK writes the box and,
 * for a fixed address, the controls' values back into the copy, which Options() returns. Values
 * pass between the options and the controls through PackedFromNetwork and NetworkFromPacked.
 */
#include "address_dialog.hpp"

#include <QCheckBox>
#include <QPushButton>

#include "dialog_tables.hpp"
#include "ip_address_edit.hpp"
#include "small_dialogs.hpp"

namespace zirkconf::ui {

AddressDialog::AddressDialog(const ConnectionOptions& opened, QWidget* parent)
    : QDialog(parent, DialogFlags()), options_(opened) {
    built_ = BuildDialog(*this, ADDRESS_DIALOG_TEMPLATE);
    address_ = built_.As<IpAddressEdit>(IDC_DEVICE_ADDRESS);
    mask_ = built_.As<IpAddressEdit>(IDC_SUBNET_MASK);
    auto* automatic = built_.As<QCheckBox>(IDC_AUTO_ADDRESS);
    connect(built_.As<QPushButton>(IDOK), &QPushButton::clicked, this, &AddressDialog::accept);
    connect(built_.As<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &QDialog::reject);
    connect(automatic, &QCheckBox::clicked, this, &AddressDialog::OnAutoClicked);

    // Any nonzero autoAddress counts as automatic; the controls' initial state follows the same
    // test, so box and fields agree from the start.
    automatic->setChecked(options_.autoAddress != 0);
    SetAddressFieldsEnabled(options_.autoAddress == 0);
    built_.Control(IDOK)->setFocus();
}

void AddressDialog::SetAddressFieldsEnabled(bool enabled) {
    if (enabled) {
        address_->SetAddress(PackedFromNetwork(options_.deviceAddress));
        address_->setEnabled(true);
        mask_->SetAddress(PackedFromNetwork(options_.subnetMask));
        mask_->setEnabled(true);
    } else {
        address_->setEnabled(false);
        address_->ClearAddress();
        mask_->setEnabled(false);
        mask_->ClearAddress();
    }
}

// Unchecking the box leaves deviceAddress and subnetMask untouched, so SetAddressFieldsEnabled can
// refill the controls from them.
void AddressDialog::OnAutoClicked() {
    // Turning automatic off shows the values the dialog was opened with again.
    if (built_.As<QCheckBox>(IDC_AUTO_ADDRESS)->isChecked()) {
        options_.autoAddress = 1;
        SetAddressFieldsEnabled(false);
    } else {
        options_.autoAddress = 0;
        SetAddressFieldsEnabled(true);
    }
}

void AddressDialog::accept() {
    // With automatic checked, the address and mask keep the values the dialog was opened with;
    // blanked controls are never read back.
    if (built_.As<QCheckBox>(IDC_AUTO_ADDRESS)->isChecked()) {
        options_.autoAddress = 1;
    } else {
        // Taken as they stand: no check, a blank field is 0.
        options_.autoAddress = 0;
        options_.deviceAddress = NetworkFromPacked(address_->GetAddress());
        options_.subnetMask = NetworkFromPacked(mask_->GetAddress());
    }
    QDialog::accept();
}

}  // namespace zirkconf::ui
