/*
 * Builds the paths that update files use and moves a finished download into place. The path
 * functions only compose text and create nothing, so moveDownload makes the folder before it
 * moves. isDirectlyInside compares resolved paths on disk, so it can be true only for a folder
 * that exists.
 */
#include "QJUpdateKit/UpdatesDirectory.h"

#include "qel/Platform/Bundle.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qel {

QString updatesDirectory()
{
    const QVariant identifier = Bundle::main().infoValue(QStringLiteral("CFBundleIdentifier"));
    // Without the fallback, an empty identifier would put "Updates" right under the data folder.
    const QString folder = identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty()
        ? identifier.toString()
        : QStringLiteral("rod_ariroda_ve");
    return Paths::dataHome() + QLatin1Char('/') + folder + QStringLiteral("/Updates");
}

bool isDirectlyInside(const QString& path, const QString& updatesDirectory)
{
    const QFileInfo item(QDir::cleanPath(path));
    const QString name = item.fileName();
    if (path.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Only the parent is resolved, so a symbolic link counts as the item itself, not its target.
    // The result is empty for a missing folder, and without the empty check two missing folders
    // would compare equal.
    const QString parent = QFileInfo(item.absolutePath()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(updatesDirectory).canonicalFilePath();
}

QString updateFailureNotePath(const QString& updatesDirectory)
{
    return updatesDirectory + QStringLiteral("/install-failure.txt");
}

QString newUpdateFileUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<Error> moveDownload(const QString& download, const QString& destination, const QString& updatesDirectory)
{
    std::optional<Error> error;
    if (!QDir().mkpath(updatesDirectory))
        error = FileTree::fileError(QStringLiteral("无法创建文件夹"), updatesDirectory);
    else
        error = FileTree::moveFile(download, destination);
    if (error)
        QFile::remove(download);
    return error;
}

} // namespace qel
