/*
 * Inspects, copies, moves and removes file trees, mostly through direct system calls, so that a
 * link is handled as a link and a failure keeps the system's reason. status() decides what an item
 * is, and the tree operations recurse over the names from entryNames(). The first failure ends an
 * operation and travels up as an Error; an empty optional means success. systemError() takes errno
 * by default, so it has to be called before another system call can change it.
 */
#include "qel/Platform/FileTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qel::FileTree {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat() describes a link itself, not its target, so callers can test for S_ISLNK and a dangling
// link still has a status.
std::optional<struct stat> status(const QString& path)
{
    struct stat info = {};
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QStringList entryNames(const QString& folder)
{
    // Hidden brings in dot files, and System brings in dangling links and special files, which
    // QDir otherwise leaves out. Without them removeItem() would meet a folder that is not empty
    // at rmdir().
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Sorting gives walks and copies the same order whatever order the file system lists names in.
    names.sort();
    return names;
}

// The root stays fixed while the relative path grows with the depth: for root "/p" and relative
// "a", the entry "b" is visited as "a/b" and examined at "/p/a/b".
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
        // The folder is listed only after its own visit, so a visitor can change its mode first.
        // The type comes from the status taken before the visit.
        if (S_ISDIR(info->st_mode)) {
            if (auto error = walkBelow(root, itemRelative, visit))
                return error;
        }
    }
    return std::nullopt;
}

// The added slash keeps siblings apart: "/a/bc" starts with "/a/b" but is not inside it.
bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool writeAllBytes(int fd, const char* bytes, ssize_t length)
{
    // A write may take only part of the bytes: if 40000 of 65536 are written, the next call starts
    // 40000 bytes further on with 25536 left. An interrupted call wrote nothing and is repeated.
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so one is supplied for callers that build a
        // systemError() from it.
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

// A new file at the destination with the source's contents and the given mode; on failure the
// new file is removed again.
std::optional<Error> copyFile(const QString& source, const QString& destination, mode_t mode)
{
    // O_NOFOLLOW makes the open fail if a link lies at the source, even one put there after the
    // caller checked its type.
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return systemError(QStringLiteral("无法读取文件"), source);
    // O_EXCL refuses an existing destination, and that failure returns before the unlink below, so
    // only a file made here is ever removed. It starts with owner-only access until its contents
    // are complete.
    const int out = ::open(native(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        // The error is built before close(), which could overwrite errno.
        const Error error = systemError(QStringLiteral("无法创建文件"), destination);
        ::close(in);
        return error;
    }
    std::optional<Error> error;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            error = systemError(QStringLiteral("无法读取文件"), source);
            break;
        }
        if (read == 0)
            break;
        if (!writeAllBytes(out, buffer.data(), read)) {
            error = systemError(QStringLiteral("无法写入文件"), destination);
            break;
        }
    }
    // fchmod() sets the mode exactly, whereas a mode given to open() would be reduced by the
    // umask.
    if (!error && ::fchmod(out, mode) != 0)
        error = systemError(QStringLiteral("无法设置权限"), destination);
    // Some file systems report a failed write only when the file is closed.
    if (::close(out) != 0 && !error)
        error = systemError(QStringLiteral("无法写入文件"), destination);
    ::close(in);
    if (error)
        ::unlink(native(destination).constData());
    return error;
}

} // namespace

// A full disk is reported for the parent folder rather than the item: ENOSPC on "/a/b/c" names
// "/a/b".
Error systemError(const QString& what, const QString& path, int code)
{
    if (code == ENOSPC)
        return diskFullError(QFileInfo(path).absolutePath());
    return fileError(
        what + QStringLiteral("（") + QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral("）"), path, code);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    return writeAllBytes(fd, bytes.constData(), bytes.size());
}

Error diskFullError(const QString& folder)
{
    return fileError(QStringLiteral("磁盘空间不足"), folder, ENOSPC);
}

Error fileError(const QString& what, const QString& path, int code)
{
    // Without a code the error carries FatalError, so a failure never has code 0. Other codes here
    // are errno values, although the domain is "QFileDevice".
    return Error(
        QStringLiteral("QFileDevice"), code ? code : int(QFileDevice::FatalError), what + QStringLiteral("：") + path);
}

bool exists(const QString& path)
{
    return status(path).has_value();
}

bool isFolder(const QString& path)
{
    const auto info = status(path);
    return info && S_ISDIR(info->st_mode);
}

std::optional<QString> sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() reads the file through to its end and returns false if that fails, so a partial
    // hash is not returned.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> linkTarget(const QString& path)
{
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(native(path).constData(), buffer.data(), buffer.size());
    // readlink() cuts a long target off without an error, so a completely filled buffer counts as
    // a failure. The longest target accepted is 4095 bytes.
    if (length < 0 || size_t(length) >= buffer.size())
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

bool linkStaysInside(const QString& linkPath, const QString& folder)
{
    const auto target = linkTarget(linkPath);
    if (!target || QDir::isAbsolutePath(*target))
        return false;
    // canonicalFilePath() follows the whole chain of links and is empty when the end does not
    // exist. Only then is the written target judged, as text.
    const QString resolved = QFileInfo(linkPath).canonicalFilePath();
    if (!resolved.isEmpty())
        return isInside(resolved, QFileInfo(folder).canonicalFilePath());
    // For a link in "/p/App/x", the target "../y" becomes "/p/App/y", inside "/p/App", while
    // "../../y" becomes "/p/y", outside it.
    const QString written = QDir::cleanPath(QFileInfo(linkPath).absolutePath() + QLatin1Char('/') + *target);
    return isInside(written, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

std::optional<Error> walk(
    const QString& folder, const std::function<std::optional<Error>(const QString&, const struct stat&)>& visit)
{
    return walkBelow(folder, QString(), visit);
}

std::optional<Error> removeItem(const QString& path)
{
    const auto info = status(path);
    // An item that is already gone counts as removed.
    if (!info)
        return std::nullopt;
    if (S_ISDIR(info->st_mode)) {
        // A read-only folder's entries cannot be unlinked: give the owner write permission first.
        ::chmod(native(path).constData(), (info->st_mode & 07777) | S_IRWXU);
        // rmdir() accepts only an empty folder, so the contents go first. An error part way leaves
        // the remaining items in place.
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

std::optional<Error> copyItem(const QString& source, const QString& destination)
{
    const auto info = status(source);
    if (!info)
        return systemError(QStringLiteral("无法读取文件信息"), source);
    // Only the permission bits are kept, so set-user-ID, set-group-ID and sticky bits are dropped.
    // A file with mode 0444 is copied as 0644.
    const mode_t mode = (info->st_mode & 0777) | S_IWUSR;
    if (S_ISLNK(info->st_mode)) {
        const auto target = linkTarget(source);
        if (!target || ::symlink(native(*target).constData(), native(destination).constData()) != 0)
            return systemError(QStringLiteral("无法复制链接"), source);
        return std::nullopt;
    }
    if (S_ISDIR(info->st_mode)) {
        // The owner gets full access while the folder is being filled; its final mode is set after
        // the last entry. mkdir() also fails when something already lies there, so trees are not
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
    // Opening a pipe or a device could block or read without end, so such items are refused before
    // copyFile().
    if (!S_ISREG(info->st_mode))
        return fileError(QStringLiteral("不支持的文件类型"), source);
    return copyFile(source, destination, mode);
}

// rename() moves a link itself and does not cross file systems; moveFile() adds a fallback for
// that case.
std::optional<Error> moveItem(const QString& source, const QString& destination)
{
    if (::rename(native(source).constData(), native(destination).constData()) != 0)
        return systemError(QStringLiteral("无法移动"), source);
    return std::nullopt;
}

std::optional<Error> moveFile(const QString& source, const QString& destination)
{
    if (::rename(native(source).constData(), native(destination).constData()) == 0)
        return std::nullopt;
    // EXDEV means that the two paths are on different file systems. Any other reason would not be
    // cured by copying.
    if (errno != EXDEV)
        return systemError(QStringLiteral("无法移动"), source);
    const auto info = status(source);
    if (!info || !S_ISREG(info->st_mode))
        return fileError(QStringLiteral("不支持的文件类型"), source);
    // The mode is passed on without the added write permission of copyItem(): 0444 stays 0444. The
    // source is unlinked only after the copy has succeeded.
    if (auto error = copyFile(source, destination, info->st_mode & 0777))
        return error;
    ::unlink(native(source).constData());
    return std::nullopt;
}

} // namespace qel::FileTree
