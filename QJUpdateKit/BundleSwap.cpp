#include "QJUpdateKit/BundleSwap.h"

#include "QJUpdateKit/CodeSignature.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/FileTree.h"
#include "qel/Platform/Plist.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace qel::BundleSwap {

namespace {

QString stagedPath(const QString& bundle)
{
    return bundle + QStringLiteral(".new");
}

QString backupPath(const QString& bundle)
{
    return bundle + QStringLiteral(".backup");
}

// How complete a bundle is: 2 when its signature verifies, 1 when it is unsigned and has its
// Info.plist and executable, 0 otherwise (missing, half copied, or its files no longer those
// it was signed with).
int completeness(const QString& bundle)
{
    if (!FileTree::isFolder(bundle))
        return 0;
    if (FileTree::exists(bundle + QStringLiteral("/Contents/_CodeSignature")))
        return CodeSignature::signingIdentity(bundle) ? 2 : 0;
    const Bundle made(bundle);
    return Plist::readFile(made.infoPlistPath()) && QFileInfo(made.executablePath()).isFile() ? 1 : 0;
}

// Syncs the whole file system that holds the folder, or only the folder's own entries.
void sync(const QString& folder, bool wholeFileSystem)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (wholeFileSystem)
        ::syncfs(fd);
    else
        ::fsync(fd);
    ::close(fd);
}

bool exchange(const QString& first, const QString& second)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
               RENAME_EXCHANGE)
        == 0;
}

// Errors of a file system that has no atomic exchange of two folders.
bool exchangeUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}

} // namespace

std::optional<Error> replace(const QString& source, const QString& target)
{
    repair(target);
    if (!FileTree::isFolder(source))
        return FileTree::fileError(QStringLiteral("应用不是文件夹"), source);
    const QString staged = stagedPath(target);
    const QString folder = QFileInfo(target).absolutePath();
    if (auto error = FileTree::copyItem(source, staged)) {
        FileTree::removeItem(staged);
        return error;
    }
    // The copy is on disk before it takes the old bundle's place.
    sync(folder, true);
    if (!FileTree::exists(target)) {
        if (auto error = FileTree::moveItem(staged, target)) {
            FileTree::removeItem(staged);
            return error;
        }
        sync(folder, false);
        return std::nullopt;
    }
    if (exchange(staged, target)) {
        sync(folder, false);
        // The old bundle, now under the staging name.
        FileTree::removeItem(staged);
        return std::nullopt;
    }
    if (!exchangeUnsupported(errno)) {
        const Error error = FileTree::systemError(QStringLiteral("无法替换应用"), target);
        FileTree::removeItem(staged);
        return error;
    }
    const QString backup = backupPath(target);
    if (auto error = FileTree::moveItem(target, backup)) {
        FileTree::removeItem(staged);
        return error;
    }
    if (auto error = FileTree::moveItem(staged, target)) {
        FileTree::moveItem(backup, target);
        FileTree::removeItem(staged);
        return error;
    }
    sync(folder, false);
    FileTree::removeItem(backup);
    return std::nullopt;
}

void repair(const QString& bundle)
{
    const QString staged = stagedPath(bundle);
    const QString backup = backupPath(bundle);
    const bool hasBackup = FileTree::exists(backup);
    if (!hasBackup && !FileTree::exists(staged))
        return;
    if (hasBackup && completeness(backup) > completeness(bundle)) {
        // Whatever lies at the bundle's place makes way; should that fail, the backup stays.
        if (FileTree::removeItem(bundle) || FileTree::moveItem(backup, bundle))
            return;
        sync(QFileInfo(bundle).absolutePath(), false);
    } else if (hasBackup) {
        FileTree::removeItem(backup);
    }
    FileTree::removeItem(staged);
}

} // namespace qel::BundleSwap
