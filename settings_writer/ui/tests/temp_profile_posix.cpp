/*
 * Outside Windows a profile is only the temporary folder that QSettings were pointed at. Each
 * application's options are an INI file under a Quendal folder there, and every query reads that
 * file.
 */
#include <QFile>
#include <QIODevice>

#include "temp_profile.hpp"

namespace zirkconf::ui::testing {

// The folder is all there is.
void TempProfile::Enter() {}
void TempProfile::Leave() {}

QString TempProfile::FileFor(const QString& application) const {
    // For example, "Editor" gives <folder>/Quendal/Editor.conf.
    return dir_.path() + QStringLiteral("/Quendal/") + application + QStringLiteral(".conf");
}

std::unique_ptr<QSettings> TempProfile::Raw(const QString& application) const {
    return std::make_unique<QSettings>(FileFor(application), QSettings::IniFormat);
}

bool TempProfile::Stored(const QString& application) const {
    return QFile::exists(FileFor(application));
}

QByteArray TempProfile::Snapshot(const QString& application) const {
    QFile file(FileFor(application));
    // A missing or unreadable file gives an empty snapshot, the same as nothing stored.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace zirkconf::ui::testing
