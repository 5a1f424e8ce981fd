// A fresh per-user profile for each test. Elsewhere QSettings write below a temporary folder; on Windows
// they write to the registry, which no folder redirects: there the key HKEY_CURRENT_USER\Software\Quendal is
// emptied when the outermost profile of a test is made and when it ends, so no test sees another's values.
// The Zirkconf tests of one build therefore run one at a time on Windows (their ctest resource lock).
// temp_profile_posix.cpp and temp_profile_win32.cpp hold what differs.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zirkconf::ui::testing {

class TempProfile {
public:
    TempProfile() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        Enter();
    }
    ~TempProfile() { Leave(); }
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;

    QString Path() const { return dir_.path(); }
    // Where the program keeps the options of `application`, as QSettings name it.
    QString FileFor(const QString& application) const;
    // The stored options of `application` read directly: the file, or the registry key on Windows.
    std::unique_ptr<QSettings> Raw(const QString& application) const;
    // Whether any option of `application` is stored.
    bool Stored(const QString& application) const;
    // Everything stored for `application`, to compare before and after.
    QByteArray Snapshot(const QString& application) const;

private:
    // What a profile does beyond the folder where it starts and ends (Windows: the registry).
    static void Enter();
    static void Leave();

    QTemporaryDir dir_;
};

}  // namespace zirkconf::ui::testing
