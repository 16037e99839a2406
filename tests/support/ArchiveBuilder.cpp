/*
 * Collects files and links in memory, lays them out in a temporary folder when an archive is
 * written, and has bsdtar pack them. Both formats share that one path and differ only in the
 * arguments passed. Disk images skip the collecting and are made by xorriso straight from an
 * existing folder.
 */
#include "tests/support/ArchiveBuilder.h"

#include "qel/Platform/Process.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace qel::test {

// Entries are keyed by path, so adding the same path again replaces the earlier contents.
ArchiveBuilder& ArchiveBuilder::file(const QString& relativePath, const QByteArray& contents)
{
    files_.insert(relativePath, contents);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::symlink(const QString& relativePath, const QString& target)
{
    links_.insert(relativePath, target);
    return *this;
}

bool ArchiveBuilder::writeZip(const QString& outputPath) const
{
    return write(outputPath, { QStringLiteral("--format"), QStringLiteral("zip") });
}

bool ArchiveBuilder::writeTarGz(const QString& outputPath) const
{
    return write(outputPath, { QStringLiteral("-z") });
}

bool ArchiveBuilder::write(const QString& outputPath, const QStringList& formatArguments) const
{
    QTemporaryDir staging;
    QStringList entries;
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (!writeFile(staging.filePath(it.key()), it.value()))
            return false;
        entries << it.key();
    }
    for (auto it = links_.begin(); it != links_.end(); ++it) {
        const QString linkPath = staging.filePath(it.key());
        QDir().mkpath(QFileInfo(linkPath).absolutePath());
        // The target is stored as given and need not exist, so dangling links can be archived too.
        if (!QFile::link(it.value(), linkPath))
            return false;
        entries << it.key();
    }
    QFile::remove(outputPath);
    QStringList arguments { QStringLiteral("-c") };
    // Entries are named one by one relative to the staging folder, so no staging path ends up in
    // the archive.
    arguments << formatArguments << QStringLiteral("-f") << QFileInfo(outputPath).absoluteFilePath()
              << QStringLiteral("-C") << staging.path() << entries;
    return Process::run(QStringLiteral("/usr/bin/bsdtar"), arguments).succeeded();
}

// The folder itself is not part of the image: folder/qel.app appears as qel.app at its root.
bool makeDiskImage(const QString& folder, const QString& outputPath)
{
    QFile::remove(outputPath);
    return Process::run(QStringLiteral("/usr/bin/xorriso"),
        { QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-R"), QStringLiteral("-V"),
            QStringLiteral("qel"), QStringLiteral("-o"), QFileInfo(outputPath).absoluteFilePath(), folder })
        .succeeded();
}

} // namespace qel::test
