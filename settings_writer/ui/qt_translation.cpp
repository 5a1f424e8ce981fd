/*
 * Finds Qt's own translation catalog and installs it. Candidate folders are tried in order, and
 * within each folder two file names are tried. The first file that both loads and installs wins
 * and is handed to the application.
 */
#include "qt_translation.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace zirkconf::ui {

// Search order: the location compiled in, a "translations" folder beside the executable, the
// executable's folder, then Qt's own translations path.
QStringList QtTranslationFolders() {
    const QString beside = QCoreApplication::applicationDirPath();
    return {QString::fromLatin1(QT_BUILT_IN_TRANSLATIONS), beside + QStringLiteral("/translations"), beside,
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QTranslator* InstallQtTranslation(QCoreApplication& app, const QStringList& folders) {
    for (const QString& folder : folders) {
        for (const char* name : {QT_TRANSLATION_FILE, QT_DEPLOYED_TRANSLATION_FILE}) {
            auto translator = std::make_unique<QTranslator>();
            // A translator that fails to load or install is destroyed by the unique_ptr at the end
            // of its iteration.
            if (translator->load(QDir(folder).filePath(QString::fromLatin1(name))) &&
                QCoreApplication::installTranslator(translator.get())) {
                // The application becomes its parent and so deletes it. The caller gets the
                // pointer, or nullptr when no folder held either file.
                translator->setParent(&app);
                return translator.release();
            }
        }
    }
    return nullptr;
}

}  // namespace zirkconf::ui
