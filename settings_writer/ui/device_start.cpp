/*
 * Builds the start-up device search from the environment variable named by DEVICE_LIBRARY_ENV, the
 * system's library folders, the simulated image and the helper, and shows a single exclamation
 * message box when the chosen library is unusable.
 */
#include "device_start.hpp"

#include <QString>
#include <QtGlobal>

namespace zirkconf::ui {

DeviceSearch StartDeviceSearch(const std::filesystem::path& simulatedImage, LibraryHelper* helper) {
    return DeviceSearch{qEnvironmentVariable(DEVICE_LIBRARY_ENV).toStdString(), LibraryFolders(), simulatedImage,
                        helper};
}

void TellUnusableDevice(const DeviceChoice& choice, MessageBoxService& messages, const std::string& applicationName) {
    if (choice.kind != DeviceChoice::Kind::Unusable) return;
    messages.ShowMessage(MessageRequest{choice.problem, applicationName, MessageButtons::Ok, MessageIcon::Exclamation,
                                        MessageAnswer::Ok});
}

}  // namespace zirkconf::ui
