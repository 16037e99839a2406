/*
 * Clears, copies, moves and checks the contents of a folder, using FileTree to remove items and
 * FileWriter to copy files. The operations work item by item and stop at the first error, without
 * undoing what was already done. The two checks change nothing: one searches a folder for links,
 * the other judges an entry name purely as text.
 */
#include "qel/Platform/FolderContents.h"

#include "qel/Platform/FileTree.h"
#include "qel/Platform/FileWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace qel::FolderContents {

namespace {

// System is needed to list dangling links, which would otherwise stay behind or go unnoticed.
constexpr QDir::Filters everyEntry = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

} // namespace

std::optional<Error> clearDirectory(const QString& path)
{
    QDir dir(path);
    // A missing folder is already clear, so this is a success.
    if (!dir.exists())
        return std::nullopt;
    for (const QString& name : dir.entryList(everyEntry)) {
        if (auto error = FileTree::removeItem(dir.filePath(name)))
            return error;
    }
    return std::nullopt;
}

std::optional<Error> copyDirectoryContents(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(destination))
        return FileTree::fileError(QStringLiteral("无法创建文件夹"), destination);
    const QDir from(source);
    if (!from.exists())
        return FileTree::fileError(QStringLiteral("文件夹不存在"), source);
    const QDir to(destination);
    for (const QFileInfo& item : from.entryInfoList(everyEntry)) {
        const QString target = to.filePath(item.fileName());
        const QFileInfo existing(target);
        // exists() is false for a dangling link, so links are tested separately. The old item is
        // removed whole: a subfolder of the same name is replaced, not merged, while items with no
        // counterpart in the source stay.
        if (existing.exists() || existing.isSymLink()) {
            if (auto error = FileTree::removeItem(target))
                return error;
        }
        // A link to a folder is not descended into, which also avoids endless loops.
        // FileWriter::copy() opens what a link leads to, so a link to a file arrives as a plain
        // file with that content.
        if (item.isDir() && !item.isSymLink()) {
            if (auto error = copyDirectoryContents(item.filePath(), target))
                return error;
        } else if (const auto error = FileWriter::copy(item.filePath(), target)) {
            return Error(error->domain, error->code,
                QStringLiteral("无法复制文件 ") + item.filePath() + QStringLiteral("：")
                    + error->localizedDescription(),
                error->userInfo);
        }
    }
    return std::nullopt;
}

std::optional<Error> moveDirectoryContents(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(destination))
        return FileTree::fileError(QStringLiteral("无法创建文件夹"), destination);
    const QDir from(source);
    const QDir to(destination);
    for (const QString& name : from.entryList(everyEntry)) {
        // There is no fallback to copying. After a failure the earlier items are in the
        // destination and the rest are still in the source.
        if (!QDir().rename(from.filePath(name), to.filePath(name)))
            return FileTree::fileError(QStringLiteral("无法移动文件"), from.filePath(name));
    }
    return std::nullopt;
}

std::optional<QString> firstSymbolicLink(const QString& path)
{
    const QDir root(path);
    // The iterator does not enter linked folders. Its order is not sorted, so with several links
    // the one returned can vary.
    QDirIterator it(path, everyEntry, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            return root.relativeFilePath(it.filePath());
    }
    return std::nullopt;
}

bool escapesFolder(const QString& entryName)
{
    if (entryName.startsWith(QLatin1Char('/')) || entryName.startsWith(QLatin1Char('\\')))
        return true;
    // Both separators count, so "a\..\b" is caught. Whole parts are compared: "a..b" passes, while
    // "a/../b" is refused although it would end up inside.
    const QStringList parts = QString(entryName).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

} // namespace qel::FolderContents
