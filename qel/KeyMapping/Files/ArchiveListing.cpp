#include "qel/KeyMapping/Files/ArchiveListing.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <iterator>
#include <memory>
#include <string>

namespace qel {

namespace {

struct ArchiveReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// The name as UTF-8 where the archive says how it is encoded, else its bytes as they stand
// (read as UTF-8): '/' and '.' are the same in either.
QString entryText(const char* utf8, const char* bytes)
{
    return QString::fromUtf8(utf8 ? utf8 : bytes);
}

// As bsdtar escapes a name it lists: a backslash, the C escapes, other control characters
// in octal; so that a name cannot break the line it is printed on.
QString escaped(const QString& text)
{
    static constexpr char16_t escapedUnits[] = u"\\\a\b\f\n\r\t\v";
    static constexpr char letters[] = "\\abfnrtv";
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x20 && unit != 0x7F && unit != u'\\') {
            result += c;
        } else if (const char16_t* at
            = std::char_traits<char16_t>::find(escapedUnits, std::size(escapedUnits) - 1, unit)) {
            result += QLatin1Char('\\');
            result += QLatin1Char(letters[at - escapedUnits]);
        } else {
            result += QStringLiteral("\\%1").arg(uint(unit), 3, 8, QLatin1Char('0'));
        }
    }
    return result;
}

ArchiveEntry readEntry(archive_entry* header)
{
    ArchiveEntry entry;
    entry.name = entryText(archive_entry_pathname_utf8(header), archive_entry_pathname(header));
    if (archive_entry_hardlink(header)) {
        entry.kind = ArchiveEntry::Kind::hardLink;
        entry.linkTarget = entryText(archive_entry_hardlink_utf8(header), archive_entry_hardlink(header));
        return entry;
    }
    switch (archive_entry_filetype(header)) {
    case AE_IFREG:
        entry.kind = ArchiveEntry::Kind::file;
        break;
    case AE_IFDIR:
        entry.kind = ArchiveEntry::Kind::folder;
        break;
    case AE_IFLNK:
        entry.kind = ArchiveEntry::Kind::symbolicLink;
        entry.linkTarget = entryText(archive_entry_symlink_utf8(header), archive_entry_symlink(header));
        break;
    default:
        entry.kind = ArchiveEntry::Kind::other;
    }
    return entry;
}

} // namespace

QString ArchiveEntry::text() const
{
    switch (kind) {
    case Kind::symbolicLink:
        return escaped(name) + QLatin1String(" -> ") + escaped(linkTarget);
    case Kind::hardLink:
        return escaped(name) + QLatin1String(" link to ") + escaped(linkTarget);
    default:
        return escaped(name);
    }
}

std::optional<ArchiveListing> listArchive(const QString& path, const QString& keepName, qint64 keepLimit)
{
    const std::unique_ptr<archive, ArchiveReaderFree> reader(archive_read_new());
    if (!reader)
        return std::nullopt;
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK)
        return std::nullopt;
    ArchiveListing listing;
    archive_entry* header = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &header);
        if (status == ARCHIVE_EOF)
            return listing;
        // A warning (an unknown header field, a name it could not convert) still gives the
        // entry, as it does to bsdtar; anything worse leaves the archive unread.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return std::nullopt;
        listing.entries.append(readEntry(header));
        const ArchiveEntry& entry = listing.entries.constLast();
        const QStringView name = QStringView(entry.name).startsWith(QLatin1String("./"))
            ? QStringView(entry.name).mid(2)
            : QStringView(entry.name);
        if (keepName.isEmpty() || name != keepName)
            continue;
        listing.kept.reset();
        if (entry.kind != ArchiveEntry::Kind::file || !archive_entry_size_is_set(header)
            || archive_entry_size(header) > keepLimit)
            continue;
        QByteArray contents(qsizetype(archive_entry_size(header)), Qt::Uninitialized);
        for (qsizetype filled = 0; filled < contents.size();) {
            const la_ssize_t read
                = archive_read_data(reader.get(), contents.data() + filled, size_t(contents.size() - filled));
            if (read <= 0)
                return std::nullopt;
            filled += read;
        }
        listing.kept = contents;
    }
}

} // namespace qel
