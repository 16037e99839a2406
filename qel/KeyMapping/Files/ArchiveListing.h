#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qel {

// An entry of an archive as its headers give it, read in process by the library bsdtar
// itself reads with, so that what is judged is what bsdtar will unpack.
struct ArchiveEntry {
    enum class Kind { file, folder, symbolicLink, hardLink, other };
    Kind kind = Kind::other;
    QString name;
    QString linkTarget; // a link's target, else empty

    // As bsdtar's listing shows the entry: the name, then " -> " or " link to " and a link's
    // target, characters that are not printable escaped.
    QString text() const;
};

struct ArchiveListing {
    QList<ArchiveEntry> entries;
    // The contents of the last file entry named as asked (a leading "./" aside), read in the
    // same pass; none when there is no such file or it is larger than asked.
    std::optional<QByteArray> kept;
};

// Every entry of the archive, or nothing when it is not one bsdtar reads or is damaged.
// `keepName` names a file whose contents to keep, up to `keepLimit` bytes.
std::optional<ArchiveListing> listArchive(const QString& path, const QString& keepName = {}, qint64 keepLimit = 0);

} // namespace qel
