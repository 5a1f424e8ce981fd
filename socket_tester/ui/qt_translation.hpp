// Qt's own texts (the standard buttons of message boxes, the context menus of edit boxes) in Japanese,
// like every other text of the windows, whatever the user's locale.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace kelpra {

// The file name of Qt's Japanese translation, and where it is looked for, in this order: the copy built
// into the program (the Windows build, whose static Qt has no translations of its own), a folder
// "translations" beside the executable and the executable's own folder (where Qt's Windows deployment
// tool puts them for a Qt of DLLs), then Qt's translations folder (Debian: package qt6-translations-l10n).
// In each folder the combined catalog that the deployment tool writes counts too.
inline constexpr const char* QT_TRANSLATION_FILE = "qtbase_ja.qm";
inline constexpr const char* QT_DEPLOYED_TRANSLATION_FILE = "qt_ja.qm";
inline constexpr const char* QT_BUILT_IN_TRANSLATIONS = ":/qt/translations";
QStringList QtTranslationFolders();

// Loads the translation from the first of the folders that has it and installs it for the application's
// lifetime (the application owns it). Returns it, or null when no folder has it: Qt's English texts then
// stay, and nothing is reported.
QTranslator* InstallQtTranslation(QCoreApplication& app, const QStringList& folders = QtTranslationFolders());

}  // namespace kelpra
