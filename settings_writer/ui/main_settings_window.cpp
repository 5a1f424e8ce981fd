/*
 * Builds the main settings dialog from its template, moves values between its controls and a
 * DeviceSettings member, and hands them to the transfer functions that write to or read from the
 * unit. CollectSettings checks the edits in a fixed order and fills settings_; ShowSettings does
 * the reverse and then puts the byte caps on. A read replaces settings_ only when it succeeds.
 * Connection options come from the option store at construction and go back to it after the
 * address dialog is accepted. Modal dialogs run through runModal_, and Enter goes to the focused
 * button or to the OK command.
 */
#include "main_settings_window.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "address_dialog.hpp"
#include "byte_cap.hpp"
#include "dialog_tables.hpp"
#include "small_dialogs.hpp"
#include "value_checks.hpp"

namespace zirkconf::ui {
namespace {

constexpr std::size_t PASSWORD_MAX = 16;       // the record's password fields
constexpr std::size_t REMOTE_SERVER_MAX = 63;  // the record's 64-byte field keeps a terminator
// The record keeps these values in 16 bits; so do the window's members, from the check on.
constexpr std::uint16_t PORT_MIN = 1;
constexpr std::uint16_t PORT_MAX = 65535;
constexpr std::uint16_t INTERVAL_MIN = 100;
constexpr std::uint16_t INTERVAL_MAX = 65535;

// Texts cross in the local 8-bit encoding, so caps and length checks count bytes of that encoding,
// not characters; Wide turns record text back for display.
std::string Narrow(const QString& text) {
    return text.toLocal8Bit().toStdString();
}
QString Wide(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Scans back from the end to the last separator, which for Windows paths also includes a backslash
// or a drive colon, then drops everything from the last dot: "C:\tools\zirkconf.exe" gives
// "zirkconf", "a.b.c" gives "a.b", and an empty path gives an empty name.
std::string ApplicationNameFromPath(std::string_view executablePath, PathStyle style) {
    std::size_t start = executablePath.size();
    while (start > 0) {
        const char c = executablePath[start - 1];
        if (c == '/' || (style == PathStyle::Windows && (c == '\\' || c == ':'))) break;
        --start;
    }
    std::string name(executablePath.substr(start));
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 is kept, so "/usr/bin/.hidden" stays ".hidden".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string InvokedApplicationName(std::string_view invokedAs, std::string_view executablePath, PathStyle style) {
    if (style == PathStyle::Posix) {
        std::string name = ApplicationNameFromPath(invokedAs, style);
        // An empty name from argv[0], as for a path ending in a slash, falls back to the
        // executable.
        if (!name.empty()) return name;
    }
    return ApplicationNameFromPath(executablePath, style);
}

MainSettingsWindow::MainSettingsWindow(MainWindowServices services, QWidget* parent)
    : QDialog(parent, DialogFlags()),
      services_(std::move(services)),
      runModal_([](QDialog& dialog) { return dialog.exec(); }) {
    // Every control looked up later by its id comes from this built template.
    built_ = BuildDialog(*this, MAIN_WINDOW_TEMPLATE);
    if (services_.unitKind == DeviceChoice::Kind::Simulated) setWindowTitle(QString::fromUtf8(MAIN_TITLE_SIMULATED));

    // No push button is the default: Enter outside a button is the OK command (keyPressEvent).
    for (auto* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(built_.As<QPushButton>(IDC_WRITE), &QPushButton::clicked, this, &MainSettingsWindow::OnWriteCommand);
    connect(built_.As<QPushButton>(IDC_READ), &QPushButton::clicked, this, &MainSettingsWindow::OnReadCommand);
    connect(built_.As<QPushButton>(IDC_ADDRESS), &QPushButton::clicked, this, &MainSettingsWindow::OnAddressCommand);
    connect(built_.As<QPushButton>(IDC_FIRMWARE), &QPushButton::clicked, this, [this] {
        LaunchFirmwareWriter(services_.executablePath, services_.pathStyle, services_.processes, services_.messages,
                             services_.applicationName);
    });
    connect(built_.As<QPushButton>(IDC_STATUS_HELP), &QPushButton::clicked, this,
            &MainSettingsWindow::OnStatusHelpCommand);
    connect(built_.As<QCheckBox>(IDC_CLIENT_ENABLED), &QCheckBox::clicked, this,
            &MainSettingsWindow::UpdateClientControls);
    connect(built_.As<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &QDialog::reject);

    // Window initialisation.
    ShowSettings();
    // Built on every platform; only the POSIX contextMenuEvent pops it up, and Windows puts the
    // entry in the system menu instead.
    aboutMenu_ = new QMenu(this);
    aboutMenu_->setObjectName(QStringLiteral("aboutMenu"));
    aboutMenu_->addSeparator();
    QAction* about = aboutMenu_->addAction(QString::fromUtf8(ABOUT_MENU_TEXT));
    about->setObjectName(QStringLiteral("actionAbout"));
    connect(about, &QAction::triggered, this, &MainSettingsWindow::OnAboutCommand);
    setWindowIcon(AppIcon());
    // Loaded after ShowSettings, so the controls first show settings_ as default-constructed.
    connection_ = LoadConnectionOptions(services_.options);
    Edit(IDC_SERVER_PORT)->setFocus();
}

QLineEdit* MainSettingsWindow::Edit(int id) const {
    return built_.As<QLineEdit>(id);
}

// After the exclamation box, focus returns to the edit with its text selected so the user can
// retype at once.
void MainSettingsWindow::Fail(QLineEdit* edit, const std::string& message) {
    services_.messages.ShowMessage(MessageRequest{message, services_.applicationName, MessageButtons::Ok,
                                                  MessageIcon::Exclamation, MessageAnswer::Ok});
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

bool MainSettingsWindow::TakeUnsigned(int id, std::uint16_t lo, std::uint16_t hi, std::uint16_t& member) {
    QLineEdit* edit = Edit(id);
    // The edit text is parsed in the local encoding; member is written only when the check passes,
    // so a failure leaves the previous value.
    const Field16Check check = CheckUnsigned16InRange(Narrow(edit->text()), lo, hi);
    if (!check.ok) {
        Fail(edit, check.message);
        return false;
    }
    member = check.value;
    return true;
}

bool MainSettingsWindow::TakeText(int id, std::size_t maxBytes, std::string& member) {
    QLineEdit* edit = Edit(id);
    std::string text = Narrow(edit->text());
    // The length is checked in bytes; a failing text leaves the member untouched.
    const FieldCheck check = CheckLength(text, maxBytes);
    if (!check.ok) {
        Fail(edit, check.message);
        return false;
    }
    member = std::move(text);
    return true;
}

int MainSettingsWindow::RadioIndex(int firstId, int secondId) const {
    if (built_.As<QRadioButton>(firstId)->isChecked()) return 0;
    if (built_.As<QRadioButton>(secondId)->isChecked()) return 1;
    // Neither button checked gives -1, as after ShowRadio with a value other than 0 or 1 until the
    // user picks one.
    return -1;
}

void MainSettingsWindow::ShowRadio(int firstId, int secondId, std::int32_t value) {
    // An exclusive group cannot clear its checked button; a value other than 0 or 1 clears both.
    QButtonGroup* group = built_.GroupOf(firstId);
    group->setExclusive(false);
    built_.As<QRadioButton>(firstId)->setChecked(value == 0);
    built_.As<QRadioButton>(secondId)->setChecked(value == 1);
    group->setExclusive(true);
}

// Radio buttons and check boxes are taken without checks, and the client fields are checked even
// while the client box is unticked, so a bad client port blocks writing and OK.
bool MainSettingsWindow::CollectSettings() {
    // Fixed order; the first failing check stops, the values taken before it stay taken.
    if (!TakeUnsigned(IDC_SERVER_PORT, PORT_MIN, PORT_MAX, settings_.serverPort)) return false;
    if (!TakeText(IDC_SERVER_PASSWORD, PASSWORD_MAX, settings_.serverPassword)) return false;
    settings_.rangeAD0 = RadioIndex(IDC_AD0_UNIPOLAR, IDC_AD0_BIPOLAR);
    settings_.rangeAD1 = RadioIndex(IDC_AD1_UNIPOLAR, IDC_AD1_BIPOLAR);
    settings_.rangeDA0 = RadioIndex(IDC_DA0_UNIPOLAR, IDC_DA0_BIPOLAR);
    settings_.rangeDA1 = RadioIndex(IDC_DA1_UNIPOLAR, IDC_DA1_BIPOLAR);
    settings_.outputsReadOnly = built_.As<QCheckBox>(IDC_OUTPUTS_READ_ONLY)->isChecked();
    if (!TakeText(IDC_REMOTE_SERVER, REMOTE_SERVER_MAX, settings_.remoteServer)) return false;
    if (!TakeUnsigned(IDC_CLIENT_PORT, PORT_MIN, PORT_MAX, settings_.clientPort)) return false;
    // The record keeps 16 bytes of the client password, and the server's own is capped at 16:
    // a longer one could never match, so it is refused rather than cut silently.
    if (!TakeText(IDC_CLIENT_PASSWORD, PASSWORD_MAX, settings_.clientPassword)) return false;
    if (!TakeUnsigned(IDC_MONITOR_INTERVAL, INTERVAL_MIN, INTERVAL_MAX, settings_.monitorInterval)) return false;
    settings_.clientEnabled = built_.As<QCheckBox>(IDC_CLIENT_ENABLED)->isChecked();
    settings_.statusToPout = built_.As<QCheckBox>(IDC_STATUS_TO_POUT)->isChecked();
    return true;
}

// ShowSettings calls this after setting the texts through SetTextUncapped.
void MainSettingsWindow::ApplyCaps() {
    SetByteCap(Edit(IDC_SERVER_PASSWORD), PASSWORD_MAX);
    SetByteCap(Edit(IDC_REMOTE_SERVER), REMOTE_SERVER_MAX);
    SetByteCap(Edit(IDC_CLIENT_PASSWORD), PASSWORD_MAX);
}

void MainSettingsWindow::ShowSettings() {
    // Numbers are shown in decimal, the form TakeUnsigned parses back.
    Edit(IDC_SERVER_PORT)->setText(QString::number(settings_.serverPort));
    SetTextUncapped(Edit(IDC_SERVER_PASSWORD), Wide(settings_.serverPassword));
    ShowRadio(IDC_AD0_UNIPOLAR, IDC_AD0_BIPOLAR, settings_.rangeAD0);
    ShowRadio(IDC_AD1_UNIPOLAR, IDC_AD1_BIPOLAR, settings_.rangeAD1);
    ShowRadio(IDC_DA0_UNIPOLAR, IDC_DA0_BIPOLAR, settings_.rangeDA0);
    ShowRadio(IDC_DA1_UNIPOLAR, IDC_DA1_BIPOLAR, settings_.rangeDA1);
    built_.As<QCheckBox>(IDC_OUTPUTS_READ_ONLY)->setChecked(settings_.outputsReadOnly);
    SetTextUncapped(Edit(IDC_REMOTE_SERVER), Wide(settings_.remoteServer));
    Edit(IDC_CLIENT_PORT)->setText(QString::number(settings_.clientPort));
    SetTextUncapped(Edit(IDC_CLIENT_PASSWORD), Wide(settings_.clientPassword));
    Edit(IDC_MONITOR_INTERVAL)->setText(QString::number(settings_.monitorInterval));
    built_.As<QCheckBox>(IDC_CLIENT_ENABLED)->setChecked(settings_.clientEnabled);
    built_.As<QCheckBox>(IDC_STATUS_TO_POUT)->setChecked(settings_.statusToPout);
    ApplyCaps();
}

// Connected to the box's clicked signal, which a programmatic setChecked does not emit; hence
// OnReadCommand calls this itself after ShowSettings.
void MainSettingsWindow::UpdateClientControls() {
    const bool enabled = built_.As<QCheckBox>(IDC_CLIENT_ENABLED)->isChecked();
    for (int id : {IDC_REMOTE_SERVER, IDC_CLIENT_PORT, IDC_CLIENT_PASSWORD, IDC_MONITOR_INTERVAL, IDC_STATUS_TO_POUT}) {
        built_.Control(id)->setEnabled(enabled);
    }
}

void MainSettingsWindow::OnWriteCommand() {
    // Any failing check sends nothing to the unit.
    if (!CollectSettings()) return;
    // The record from the transfer's result is kept for RecordImage.
    recordImage_ = WriteSettingsToDevice(services_.device, connection_, settings_,
                                         TransferMessages{services_.messages, services_.applicationName})
                       .record;
}

void MainSettingsWindow::OnReadCommand() {
    const std::optional<DeviceSettings> read = ReadSettingsFromDevice(
        services_.device, connection_, settings_, TransferMessages{services_.messages, services_.applicationName});
    if (!read) return;  // the user has been told; the window stays as it was
    // Only now does settings_ change, then the controls and the enabled state follow it.
    settings_ = *read;
    ShowSettings();
    UpdateClientControls();
}

void MainSettingsWindow::OnOkCommand() {
    if (CollectSettings()) accept();
}

void MainSettingsWindow::OnAddressCommand() {
    AddressDialog dialog(connection_, this);
    // A cancelled dialog leaves the connection and the store unchanged.
    if (runModal_(dialog) != QDialog::Accepted) return;
    const ConnectionOptions chosen = dialog.Options();
    connection_.autoAddress = chosen.autoAddress;
    // With automatic addressing the window keeps its previous fixed address and mask.
    if (chosen.autoAddress == 0) {
        connection_.deviceAddress = chosen.deviceAddress;
        connection_.subnetMask = chosen.subnetMask;
    }
    SaveConnectionOptions(services_.options, connection_);
}

void MainSettingsWindow::OnAboutCommand() {
    AboutBox box(services_.unitFile, services_.unitKind, this);
    runModal_(box);
}

void MainSettingsWindow::OnStatusHelpCommand() {
    StatusHelpDialog dialog(this);
    runModal_(dialog);
}

void MainSettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Both the main Return key and the keypad Enter key count.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            // A focused push button is clicked, so Enter on Write writes rather than closing the
            // window.
            button->click();
        } else {
            OnOkCommand();
        }
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling, such as Escape rejecting the dialog.
    QDialog::keyPressEvent(event);
}

}  // namespace zirkconf::ui
