/*
 * Finds the application's bundle folder and derives the paths inside it. main() prefers the
 * override and otherwise works from the executable's location. The path methods only join strings
 * and do not check that anything exists.
 */
#include "qel/Platform/Bundle.h"

#include "qel/Platform/Plist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace qel {

namespace {
// Guards mainOverride, which main() reads and setMainBlucketPathOverride writes.
QMutex overrideMutex;
QString mainOverride;

QString executableFolder()
{
    // The update helper runs before the application object exists; it finds itself through /proc.
    if (!QCoreApplication::instance())
        return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString executableFolderBundle()
{
    // <bundle>/Contents/MacOS/<executable>
    const QString folder = executableFolder();
    QDir dir(folder);
    // The order matters, as each name test looks at the folder reached so far:
    // /opt/X/Contents/MacOS leads to /opt/X. A failed step may leave dir partly moved up, so the
    // fallback returns the untouched folder.
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents")
        && dir.cdUp())
        return dir.absolutePath();
    return folder;
}
} // namespace

Bundle::Bundle(QString bundlePath)
    : path_(std::move(bundlePath))
{
}

Bundle Bundle::main()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!mainOverride.isEmpty())
            return Bundle(mainOverride);
    }
    return Bundle(executableFolderBundle());
}

void Bundle::setMainBundlePathOverride(const QString& path)
{
    QMutexLocker lock(&overrideMutex);
    // Bundles made earlier keep their own path; only later calls of main() see the change.
    mainOverride = path;
}

QString Bundle::contentsPath() const
{
    return path_ + QStringLiteral("/Contents");
}

QString Bundle::resourcesPath() const
{
    return contentsPath() + QStringLiteral("/Resources");
}

QString Bundle::resourcePath(const QString& relative) const
{
    return resourcesPath() + QLatin1Char('/') + relative;
}

QString Bundle::executablePath() const
{
    return contentsPath() + QStringLiteral("/MacOS/qel");
}

QString Bundle::infoPlistPath() const
{
    return contentsPath() + QStringLiteral("/Info.plist");
}

QVariantMap Bundle::infoDictionary() const
{
    // The file is read again on each call, also through infoValue, and a failed read gives an
    // empty map.
    return Plist::readFile(infoPlistPath()).value_or(QVariantMap());
}

QVariant Bundle::infoValue(const QString& key) const
{
    return infoDictionary().value(key);
}

} // namespace qel
