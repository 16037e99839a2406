/*
 * Walks, copies, moves and removes file trees with POSIX calls, using Qt for listing folders,
 * copying file contents and hashing. Items are examined with lstat, so a link to a folder is
 * handled as a link and recursion does not enter it. Failures come back as Error values, and the
 * recursive functions stop at the first one, leaving what they have done so far in place.
 */
#include "QJUpdateKit/FileTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace qel::FileTree {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Empty when lstat fails, with the reason still in errno for systemError().
std::optional<struct stat> status(const QString& path)
{
    struct stat info = {};
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Has to follow the failed call directly. errno is saved first, because building the text may
// change it; it also becomes the error's code.
Error systemError(const QString& what, const QString& path)
{
    const int code = errno;
    return fileError(
        what + QStringLiteral("（") + QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral("）"), path, code);
}

// Hidden adds dot files, and System adds dangling links, sockets and pipes; without them a copy
// would lack items and rmdir would fail on a folder that is not empty. Sorting makes repeated
// walks of the same tree visit items in the same order.
QStringList entryNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// `relative` is empty only for the root. Names are sorted per folder, not as whole paths: "a",
// "a/b", "a-b" is the order here, although "a-b" sorts before "a/b" as text.
std::optional<Error> walkBelow(const QString& root, const QString& relative,
    const std::function<std::optional<Error>(const QString&, const struct stat&)>& visit)
{
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    for (const QString& name : entryNames(folder)) {
        const QString itemRelative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const auto info = status(root + QLatin1Char('/') + itemRelative);
        if (!info)
            return systemError(QStringLiteral("无法读取文件信息"), root + QLatin1Char('/') + itemRelative);
        if (auto error = visit(itemRelative, *info))
            return error;
        if (S_ISDIR(info->st_mode)) {
            if (auto error = walkBelow(root, itemRelative, visit))
                return error;
        }
    }
    return std::nullopt;
}

} // namespace

// A `code` of 0 means that no errno is known and becomes FatalError.
Error fileError(const QString& what, const QString& path, int code)
{
    return Error(
        QStringLiteral("QFileDevice"), code ? code : int(QFileDevice::FatalError), what + QStringLiteral("：") + path);
}

bool exists(const QString& path)
{
    return status(path).has_value();
}

std::optional<QString> sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> linkTarget(const QString& path)
{
    // readlink cuts a long target without notice and adds no final zero. A result that fills the
    // buffer may be cut, so 4095 bytes is the longest target accepted.
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(native(path).constData(), buffer.data(), buffer.size());
    if (length < 0 || size_t(length) >= buffer.size())
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

std::optional<Error> walk(
    const QString& folder, const std::function<std::optional<Error>(const QString&, const struct stat&)>& visit)
{
    return walkBelow(folder, QString(), visit);
}

// Nothing at the path counts as success, so callers can clean up without looking first. A folder
// is emptied before rmdir, which takes only empty ones.
std::optional<Error> removeItem(const QString& path)
{
    const auto info = status(path);
    if (!info)
        return std::nullopt;
    if (S_ISDIR(info->st_mode)) {
        // A read-only folder's entries cannot be unlinked: give the owner write permission first.
        ::chmod(native(path).constData(), (info->st_mode & 07777) | S_IRWXU);
        for (const QString& name : entryNames(path)) {
            if (auto error = removeItem(path + QLatin1Char('/') + name))
                return error;
        }
        if (::rmdir(native(path).constData()) != 0)
            return systemError(QStringLiteral("无法删除文件夹"), path);
        return std::nullopt;
    }
    if (::unlink(native(path).constData()) != 0)
        return systemError(QStringLiteral("无法删除文件"), path);
    return std::nullopt;
}

// A failure leaves the part already copied at the destination; removing it is up to the caller.
std::optional<Error> copyItem(const QString& source, const QString& destination)
{
    const auto info = status(source);
    if (!info)
        return systemError(QStringLiteral("无法读取文件信息"), source);
    // 0444 becomes 0644 and 0555 becomes 0755; the mask 0777 drops setuid, setgid and sticky bits,
    // so 04755 becomes 0755.
    const mode_t mode = (info->st_mode & 0777) | S_IWUSR;
    if (S_ISLNK(info->st_mode)) {
        const auto target = linkTarget(source);
        if (!target || ::symlink(native(*target).constData(), native(destination).constData()) != 0)
            return systemError(QStringLiteral("无法复制链接"), source);
        return std::nullopt;
    }
    if (S_ISDIR(info->st_mode)) {
        // Only the owner can enter the folder while it is being filled; its final mode is set
        // after its contents are in. mkdir fails if anything already lies there, so trees are not
        // merged.
        if (::mkdir(native(destination).constData(), S_IRWXU) != 0)
            return systemError(QStringLiteral("无法创建文件夹"), destination);
        for (const QString& name : entryNames(source)) {
            if (auto error = copyItem(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name))
                return error;
        }
        if (::chmod(native(destination).constData(), mode | S_IRWXU) != 0)
            return systemError(QStringLiteral("无法设置权限"), destination);
        return std::nullopt;
    }
    if (!S_ISREG(info->st_mode))
        return fileError(QStringLiteral("不支持的文件类型"), source);
    // This look-up also sees a dangling link at the destination. Folders and links need no such
    // test, as mkdir and symlink fail by themselves.
    if (exists(destination))
        return fileError(QStringLiteral("目标已存在"), destination);
    if (!QFile::copy(source, destination))
        return fileError(QStringLiteral("无法复制文件"), source);
    // Set explicitly, so the umask has no part in the result.
    if (::chmod(native(destination).constData(), mode) != 0)
        return systemError(QStringLiteral("无法设置权限"), destination);
    return std::nullopt;
}

// rename works only within one file system. It replaces an existing file, or an empty folder when
// a folder is moved, but fails on a folder with contents.
std::optional<Error> moveItem(const QString& source, const QString& destination)
{
    if (::rename(native(source).constData(), native(destination).constData()) != 0)
        return systemError(QStringLiteral("无法移动"), source);
    return std::nullopt;
}

} // namespace qel::FileTree
