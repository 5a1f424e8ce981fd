// The dialogs name the Japanese system fonts of the platform they were designed on. Map those names
// to fonts that exist here so that the layouts keep the proportions they were drawn with.
#pragma once

namespace zirkconf::ui {

// Call once after the QApplication exists and before any dialog is built.
void InstallFontSubstitutions();

}  // namespace zirkconf::ui
