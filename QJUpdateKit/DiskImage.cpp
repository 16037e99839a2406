#include "QJUpdateKit/DiskImage.h"

#include "QJUpdateKit/FileTree.h"
#include "QJUpdateKit/RunCommand.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdatesDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qel {

namespace {

const QString mountPrefix = QStringLiteral("mnt-");

bool isUnsafeName(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Every item must be a file, a folder or a link that stays inside the unpacked tree, as the
// kernel resolves it (a link through another link included).
std::optional<Error> checkTree(const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    return FileTree::walk(root, [&](const QString& relative, const struct stat& info) -> std::optional<Error> {
        if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            return std::nullopt;
        if (!S_ISLNK(info.st_mode))
            return UpdateError::unsafeImageEntry(relative).toError();
        const QString path = root + QLatin1Char('/') + relative;
        const auto target = FileTree::linkTarget(path);
        if (!target || QDir::isAbsolutePath(*target))
            return UpdateError::unsafeImageEntry(relative).toError();
        const QString resolved = QFileInfo(path).canonicalFilePath();
        const QString written = QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + *target);
        const bool inside
            = resolved.isEmpty() ? isInside(written, QDir::cleanPath(root)) : isInside(resolved, canonicalRoot);
        return inside ? std::nullopt : std::optional<Error>(UpdateError::unsafeImageEntry(relative).toError());
    });
}

// Read-only, like a mounted image: no write bits, and none of the special ones.
void makeReadOnly(const QString& root)
{
    FileTree::walk(root, [&](const QString& relative, const struct stat& info) -> std::optional<Error> {
        if (!S_ISLNK(info.st_mode))
            ::chmod(QFile::encodeName(root + QLatin1Char('/') + relative).constData(), info.st_mode & 0555);
        return std::nullopt;
    });
    ::chmod(QFile::encodeName(root).constData(), 0555);
}

QString attachOutput(const QString& mountPoint)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\">\n<dict>\n\t<key>system-entities</key>\n\t<array>\n\t\t<dict>\n"
                          "\t\t\t<key>mount-point</key>\n\t\t\t<string>%1</string>\n"
                          "\t\t</dict>\n\t</array>\n</dict>\n</plist>\n")
        .arg(mountPoint.toHtmlEscaped());
}

} // namespace

DiskImage::DiskImage(QString updatesDirectory, QString bsdtar)
    : updatesDirectory_(std::move(updatesDirectory))
    , bsdtar_(std::move(bsdtar))
{
}

std::variant<QString, Error> DiskImage::attach(const QString& imagePath) const
{
    const auto listing = runCommand(bsdtar_, { QStringLiteral("-t"), QStringLiteral("-f"), imagePath });
    if (const Error* error = std::get_if<Error>(&listing))
        return *error;
    for (const QString& name : std::get<QString>(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (isUnsafeName(name))
            return UpdateError::unsafeImageEntry(name).toError();
    }

    const QString mountPoint = QDir(updatesDirectory_).filePath(mountPrefix + newUpdateFileUUID());
    if (!QDir().mkpath(updatesDirectory_) || !QDir().mkdir(mountPoint))
        return FileTree::fileError(QStringLiteral("无法创建文件夹"), mountPoint);
    // bsdtar refuses absolute names, ".." and writing through links by itself; owners,
    // access lists and extended attributes of the image are not taken over.
    const auto unpacked = runCommand(bsdtar_,
        { QStringLiteral("-x"), QStringLiteral("-p"), QStringLiteral("--no-same-owner"), QStringLiteral("--no-acls"),
            QStringLiteral("--no-xattrs"), QStringLiteral("--no-fflags"), QStringLiteral("-f"), imagePath,
            QStringLiteral("-C"), mountPoint });
    std::optional<Error> failure;
    if (const Error* error = std::get_if<Error>(&unpacked))
        failure = *error;
    else
        failure = checkTree(mountPoint);
    if (failure) {
        FileTree::removeItem(mountPoint);
        return *failure;
    }
    makeReadOnly(mountPoint);
    return attachOutput(mountPoint);
}

void DiskImage::detach(const QString& mountPoint) const
{
    if (!QFileInfo(mountPoint).fileName().startsWith(mountPrefix) || !isDirectlyInside(mountPoint, updatesDirectory_))
        return;
    FileTree::removeItem(mountPoint);
}

} // namespace qel
