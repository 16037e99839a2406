#include "qel/Platform/Paths.h"

#include "qel/Platform/BuildValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace qel {

namespace {

QMutex overrideMutex;
QString overridePath;

QString overriddenHome()
{
    QMutexLocker lock(&overrideMutex);
    return overridePath;
}

// $HOME, as every program and the XDG rules take it; the account database only stands in
// when HOME is unset or empty.
QString environmentHome()
{
    if (const QString home = QFile::decodeName(qgetenv("HOME")); !home.isEmpty())
        return QDir::cleanPath(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::rootPath();
}

// XDG base folders are honoured for the real home only, and only when absolute.
QString xdgFolder(const char* variable, const QString& fallbackRelative)
{
    const QString home = Paths::home();
    if (overriddenHome().isEmpty()) {
        const QString value = QString::fromLocal8Bit(qgetenv(variable));
        if (QDir::isAbsolutePath(value))
            return QDir::cleanPath(value);
    }
    return QDir::cleanPath(home + QLatin1Char('/') + fallbackRelative);
}

// A folder that user-dirs.dirs names, as "$HOME/..." or an absolute path; one that is the home
// itself names none (the desktop's way of turning the folder off).
std::optional<QString> userDirectory(const char* name)
{
    QFile dirs(Paths::configHome() + QStringLiteral("/user-dirs.dirs"));
    if (!dirs.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QString prefix = QLatin1String(name) + QStringLiteral("=\"");
    while (!dirs.atEnd()) {
        const QString line = QString::fromUtf8(dirs.readLine()).trimmed();
        if (!line.startsWith(prefix) || !line.endsWith(QLatin1Char('"')))
            continue;
        QString value = line.mid(prefix.size(), line.size() - prefix.size() - 1);
        if (value.startsWith(QLatin1String("$HOME")))
            value = Paths::home() + value.mid(5);
        if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != QDir::cleanPath(Paths::home()))
            return QDir::cleanPath(value);
    }
    return std::nullopt;
}

} // namespace

QString Paths::home()
{
    const QString overridden = overriddenHome();
    return overridden.isEmpty() ? environmentHome() : overridden;
}

QString Paths::documents()
{
    const QString folder = userDirectory("XDG_DOCUMENTS_DIR").value_or(home() + QStringLiteral("/Documents"));
    // The web package, the logs and the streaming SDK's logs go here: the folder must exist.
    QDir().mkpath(folder);
    return folder;
}

QString Paths::downloads()
{
    return userDirectory("XDG_DOWNLOAD_DIR").value_or(home() + QStringLiteral("/Downloads"));
}

QString Paths::dataHome()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString Paths::applicationSupport()
{
    return dataHome() + QLatin1Char('/') + QLatin1String(BuildValues::bundleIdentifier);
}

QString Paths::configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString Paths::runtime()
{
    if (overriddenHome().isEmpty()) {
        const QString value = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (QDir::isAbsolutePath(value) && QFileInfo(value).isDir())
            return QDir::cleanPath(value);
    }
    const QString folder = applicationSupport() + QStringLiteral("/run");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void Paths::setHomeOverride(const QString& path)
{
    QMutexLocker lock(&overrideMutex);
    overridePath = path;
}

QString Paths::homeOverride()
{
    return overriddenHome();
}

} // namespace qel
