#include "QJUpdateKit/DiskImage.h"

#include "QJUpdateKit/RunCommand.h"
#include "QJUpdateKit/UpdateError.h"
#include "QJUpdateKit/UpdatesDirectory.h"
#include "qel/Platform/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

#include <sys/statvfs.h>

namespace qel {

namespace {

const QString mountPrefix = QStringLiteral("mnt-");
// An ISO 9660 volume descriptor starts at 32768 with its type byte, then "CD001".
constexpr qint64 volumeSignatureOffset = 32769;
const QByteArray volumeSignature = QByteArrayLiteral("CD001");
// Images are not compressed as a whole; files compressed inside (zisofs) may unpack to more.
constexpr qint64 unpackedSizeFactor = 4;

bool isUnsafeName(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) || name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

bool hasVolumeSignature(const QString& imagePath)
{
    QFile image(imagePath);
    return image.open(QIODevice::ReadOnly) && image.seek(volumeSignatureOffset)
        && image.read(volumeSignature.size()) == volumeSignature;
}

std::optional<qint64> freeBytes(const QString& folder)
{
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

// The unpacker's verbose listing: each entry as "ls -l" shows it, then the format it read.
// The image must be an ISO 9660 image as a whole, its entries must fit, and none may run with
// other rights or be writable by others once installed.
std::optional<Error> checkListing(const QString& listing, qint64 imageSize, const QString& updatesDirectory)
{
    static const QRegularExpression entryLine(
        QStringLiteral("^(\\S)(\\S{9})\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s(.*)$"));
    static const QRegularExpression formatLine(QStringLiteral("^Archive Format: ISO9660\\b.*,\\s+Compression: none$"));
    QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty() || !formatLine.match(lines.takeLast()).hasMatch())
        return UpdateError::notADiskImage().toError();
    qint64 total = 0;
    for (const QString& line : lines) {
        // A line without a size (a device's numbers) is no file, folder or link.
        const QRegularExpressionMatch entry = entryLine.match(line);
        if (!entry.hasMatch())
            return UpdateError::unsafeImageEntry(line).toError();
        total += entry.captured(3).toLongLong();
        const QString type = entry.captured(1);
        const QString permissions = entry.captured(2);
        const QString name = entry.captured(4);
        if (type == QLatin1String("l") || name == QLatin1String("."))
            continue;
        const bool special
            = QStringLiteral("sS").contains(permissions[2]) || QStringLiteral("sS").contains(permissions[5]);
        const bool writableByOthers = permissions[4] == QLatin1Char('w') || permissions[7] == QLatin1Char('w');
        if (special || writableByOthers)
            return UpdateError::unsafePermissions(name).toError();
    }
    if (total > unpackedSizeFactor * imageSize)
        return UpdateError::imageTooLarge().toError();
    if (const auto free = freeBytes(updatesDirectory); free && total >= *free)
        return UpdateError::notEnoughSpace(updatesDirectory, total).toError();
    return std::nullopt;
}

// Every item must be a file, a folder or a link that stays inside the unpacked tree.
std::optional<Error> checkTree(const QString& root)
{
    return FileTree::walk(root, [&](const QString& relative, const struct stat& info) -> std::optional<Error> {
        if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            return std::nullopt;
        if (S_ISLNK(info.st_mode) && FileTree::linkStaysInside(root + QLatin1Char('/') + relative, root))
            return std::nullopt;
        return UpdateError::unsafeImageEntry(relative).toError();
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
    // bsdtar reads every format it knows (compressed archives, and lists of local files among
    // them) and cannot be told to read only one: the package is checked to be an ISO 9660
    // image before anything is unpacked.
    if (!hasVolumeSignature(imagePath))
        return UpdateError::notADiskImage().toError();
    const auto names = runCommand(bsdtar_, { QStringLiteral("-t"), QStringLiteral("-f"), imagePath });
    if (const Error* error = std::get_if<Error>(&names))
        return unpackerFailure(*error);
    for (const QString& name : std::get<QString>(names).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (isUnsafeName(name))
            return UpdateError::unsafeImageEntry(name).toError();
    }
    const auto listing = runCommand(
        bsdtar_, { QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("-v"), QStringLiteral("-f"), imagePath });
    if (const Error* error = std::get_if<Error>(&listing))
        return unpackerFailure(*error);
    if (auto error = checkListing(std::get<QString>(listing), QFileInfo(imagePath).size(), updatesDirectory_))
        return *error;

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
        failure = unpackerFailure(*error);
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

// bsdtar reports each entry it could not write on a line of its own, then a summary: a full
// disk is named as such, anything else by its first line.
Error DiskImage::unpackerFailure(const Error& error) const
{
    if (error.domain != UpdateError::domain)
        return error;
    const QString text = error.localizedDescription();
    // bsdtar runs in this process's locale: its system texts are the ones strerror gives here.
    if (text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        return FileTree::diskFullError(updatesDirectory_);
    QString first = text.section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty).trimmed();
    if (first.startsWith(QLatin1String("bsdtar: ")))
        first = first.mid(8);
    return UpdateError::commandFailed(QStringLiteral("解包 DMG 失败：") + first).toError();
}

} // namespace qel
