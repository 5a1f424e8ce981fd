/*
 * On Windows, options live in the registry below HKEY_CURRENT_USER\Software\Quendal, with one
 * subkey per application, read through QSettings. A count of nested profiles makes the key get
 * emptied only when the outermost profile starts and when it ends.
 */
#include "temp_profile.hpp"

namespace zirkconf::ui::testing {
namespace {

// The count is shared by every profile in the process.
int depth = 0;  // profiles alive, one inside another

void ClearRegistry() {
    QSettings quendal(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quendal"), QSettings::NativeFormat);
    quendal.clear();
}

}  // namespace

void TempProfile::Enter() {
    // An inner profile skips the clearing so the outer one's values survive.
    if (depth++ == 0) ClearRegistry();
}

void TempProfile::Leave() {
    if (--depth == 0) ClearRegistry();
}

QString TempProfile::FileFor(const QString& application) const {
    return QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Quendal\\") + application;
}

std::unique_ptr<QSettings> TempProfile::Raw(const QString& application) const {
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Quendal\\") + application,
                                       QSettings::NativeFormat);
}

bool TempProfile::Stored(const QString& application) const {
    return !Raw(application)->allKeys().isEmpty();
}

QByteArray TempProfile::Snapshot(const QString& application) const {
    const std::unique_ptr<QSettings> raw = Raw(application);
    QByteArray all;
    // Each key becomes one UTF-8 line, such as "Size=3", in the order allKeys gives.
    for (const QString& key : raw->allKeys()) all += key.toUtf8() + '=' + raw->value(key).toString().toUtf8() + '\n';
    return all;
}

}  // namespace zirkconf::ui::testing
