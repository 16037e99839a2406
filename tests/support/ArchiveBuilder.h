#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace qel::test {

// Builds real archives with /usr/bin/bsdtar from files laid out in a temporary folder.
class ArchiveBuilder {
public:
    // Adds a regular file at a relative path.
    ArchiveBuilder& file(const QString& relativePath, const QByteArray& contents);
    // Adds a symbolic link at a relative path pointing to `target`.
    ArchiveBuilder& symlink(const QString& relativePath, const QString& target);
    // Writes the archive ("zip", "tar", "gzip-tar" ...as bsdtar's --format/-z) to `outputPath`.
    bool writeZip(const QString& outputPath) const;
    bool writeTarGz(const QString& outputPath) const;

private:
    bool write(const QString& outputPath, const QStringList& formatArguments) const;

    QMap<QString, QByteArray> files_;
    QMap<QString, QString> links_;
};

// Writes an ISO 9660 image (with Rock Ridge names, modes and links) of a folder's contents
// with /usr/bin/xorriso, as release disk images are made.
bool makeDiskImage(const QString& folder, const QString& outputPath);

} // namespace qel::test
