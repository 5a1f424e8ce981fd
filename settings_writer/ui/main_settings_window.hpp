// The main window (dialog 102): the telnet settings of the unit, the buttons that write and read
// them, the address dialog, the firmware writer and the status help.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>

#include "dialog_builder.hpp"
#include "firmware_launcher.hpp"
#include "option_store.hpp"
#include "zirkconf/device_library.hpp"
#include "zirkconf/transfer.hpp"

class QLineEdit;
class QMenu;

namespace zirkconf::ui {

// What the window works with; the program passes the real ones, tests their doubles.
struct MainWindowServices {
    DeviceAccess& device;
    MessageBoxService& messages;
    OptionStore& options;
    ProcessStarter& processes;
    std::string applicationName;
    std::string executablePath;
    PathStyle pathStyle = NATIVE_PATH_STYLE;
    // The unit's file, named in the About box: the simulated unit's image (empty when there is none), or the
    // maker's library.
    std::filesystem::path unitFile = {};
    // The simulated unit is marked in the window's title.
    DeviceChoice::Kind unitKind = DeviceChoice::Kind::Simulated;
};

class MainSettingsWindow final : public QDialog {
    Q_OBJECT

public:
    explicit MainSettingsWindow(MainWindowServices services, QWidget* parent = nullptr);

    // Takes every value from the controls with its check; on failure the user has been told and the
    // failing edit has the focus with its text selected.
    bool CollectSettings();
    // Puts every value of Settings() into its control.
    void ShowSettings();
    // Enables the client controls when the client box is ticked, disables them otherwise.
    void UpdateClientControls();
    DeviceSettings& Settings() { return settings_; }
    const ConnectionOptions& Connection() const { return connection_; }
    // The record image of the last write.
    const SettingsRecord& RecordImage() const { return recordImage_; }

    // How the window runs its modal dialogs (about, status help, address); tests answer them
    // without an event loop of their own.
    using ModalRunner = std::function<int(QDialog&)>;
    void SetModalRunner(ModalRunner runner) { runModal_ = std::move(runner); }

    // "設定書込み": collect and check, then the transfer writes; "設定読出し": the transfer reads, then the
    // window shows what it read.
    void OnWriteCommand();
    void OnReadCommand();
    // The OK command (Enter outside a push button): close only when every value passes.
    void OnOkCommand();
    void OnAddressCommand();
    void OnAboutCommand();
    void OnStatusHelpCommand();

    const BuiltDialog& Built() const { return built_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
#ifdef _WIN32
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    QLineEdit* Edit(int id) const;
    void Fail(QLineEdit* edit, const std::string& message);
    bool TakeUnsigned(int id, std::uint16_t lo, std::uint16_t hi, std::uint16_t& member);
    bool TakeText(int id, std::size_t maxBytes, std::string& member);
    int RadioIndex(int firstId, int secondId) const;
    void ShowRadio(int firstId, int secondId, std::int32_t value);
    void ApplyCaps();

    MainWindowServices services_;
    BuiltDialog built_;
    DeviceSettings settings_;
    ConnectionOptions connection_;
    SettingsRecord recordImage_{};
    ModalRunner runModal_;
    QMenu* aboutMenu_ = nullptr;
#ifdef _WIN32
    bool systemMenuExtended_ = false;
#endif
};

// The application name: the executable's file name without its directory and extension.
std::string ApplicationNameFromPath(std::string_view executablePath, PathStyle style);

// The application name of a running program. On POSIX systems it is the name the program was
// started under (argv[0]): a link under another name is another application, whereas the file path
// has its links resolved. On Windows, and when argv[0] names nothing, it is the executable's path.
std::string InvokedApplicationName(std::string_view invokedAs, std::string_view executablePath, PathStyle style);

}  // namespace zirkconf::ui
