#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Which app each simulated phone shows in the foreground: the launcher, unless the start-up
// option, a test or an "am start" command on the phone says otherwise.
class ForegroundApps {
public:
    static inline const QString launcherPackage = QStringLiteral("com.android.launcher3");
    // The start-up option: comma-separated entries, "<package>" for every phone and
    // "<device id>=<package>" for one (which wins), for example "game.demo,102=com.qel.race".
    static inline const char* const environmentVariable = "VUDEVODI_FOREGROUND_PACKAGE";

    static ForegroundApps fromOption(const QString& option);
    static ForegroundApps fromEnvironment();

    QString package(const QString& deviceID) const;
    void setPackage(const QString& deviceID, const QString& package);
    // The package that a shell line "am start [options] <package>/<activity>" brings forward;
    // none for any other line.
    static std::optional<QString> startedPackage(const QString& shellLine);

private:
    QString everyPhone_ = launcherPackage;
    QHash<QString, QString> byDevice_;
};
