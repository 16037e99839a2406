#include "qel/Platform/Paths.h"

#include "qel/Platform/BuildValues.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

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

QString accountHome()
{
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

} // namespace

QString Paths::home()
{
    const QString overridden = overriddenHome();
    return overridden.isEmpty() ? accountHome() : overridden;
}

QString Paths::documents()
{
    return home() + QStringLiteral("/Documents");
}

QString Paths::downloads()
{
    // user-dirs.dirs names the download folder as "$HOME/..." or an absolute path.
    QFile dirs(configHome() + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression entry(QStringLiteral("^XDG_DOWNLOAD_DIR=\"(.*)\"\\s*$"));
        while (!dirs.atEnd()) {
            const QString line = QString::fromUtf8(dirs.readLine()).trimmed();
            const auto match = entry.match(line);
            if (!match.hasMatch())
                continue;
            QString value = match.captured(1);
            if (value.startsWith(QLatin1String("$HOME")))
                value = home() + value.mid(5);
            if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != QDir::cleanPath(home()))
                return QDir::cleanPath(value);
        }
    }
    return home() + QStringLiteral("/Downloads");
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
