/*
 * Builds ustar archives in memory: the chainable calls only queue entries, and bytes() turns the
 * queue into 512-byte headers, padded contents and an end marker. owner() sets names that later
 * entries copy, so it must come before the entries it is meant for.
 */
#include "tests/support/TarWriter.h"

#include "tests/support/TestSupport.h"

#include <cstring>

namespace qel::test {

namespace {

// Copies at most length bytes and leaves the rest of the field as it was, which is NUL in a fresh
// header. A longer value is cut to the field.
void putField(QByteArray& header, int offset, int length, const QByteArray& value)
{
    std::memcpy(header.data() + offset, value.constData(), std::min<qsizetype>(value.size(), length));
}

void putOctal(QByteArray& header, int offset, int length, qint64 value)
{
    // One byte stays NUL to end the field: 0644 in a field of 8 becomes "0000644".
    putField(header, offset, length, QByteArray::number(value, 8).rightJustified(length - 1, '0'));
}

} // namespace

TarWriter& TarWriter::file(const QByteArray& name, const QByteArray& contents)
{
    entries_.append({ name, '0', contents, {}, user_, group_ });
    return *this;
}

TarWriter& TarWriter::folder(const QByteArray& name)
{
    entries_.append({ name, '5', {}, {}, user_, group_ });
    return *this;
}

TarWriter& TarWriter::symlink(const QByteArray& name, const QByteArray& target)
{
    entries_.append({ name, '2', {}, target, user_, group_ });
    return *this;
}

TarWriter& TarWriter::hardLink(const QByteArray& name, const QByteArray& target)
{
    entries_.append({ name, '1', {}, target, user_, group_ });
    return *this;
}

TarWriter& TarWriter::owner(const QByteArray& user, const QByteArray& group)
{
    user_ = user;
    group_ = group;
    return *this;
}

QByteArray TarWriter::bytes() const
{
    QByteArray archive;
    for (const Entry& entry : entries_) {
        QByteArray header(512, '\0');
        putField(header, 0, 100, entry.name);
        putOctal(header, 100, 8, entry.type == '5' ? 0755 : 0644);
        putOctal(header, 108, 8, 0);
        putOctal(header, 116, 8, 0);
        putOctal(header, 124, 12, entry.contents.size());
        putOctal(header, 136, 12, 1700000000);
        // The checksum counts its own field as eight blanks, so they must be in place before the
        // sum is taken.
        putField(header, 148, 8, QByteArray(8, ' '));
        header[156] = entry.type;
        putField(header, 157, 100, entry.linkTarget);
        putField(header, 257, 6, QByteArray("ustar", 6));
        putField(header, 263, 2, "00");
        putField(header, 265, 32, entry.user);
        putField(header, 297, 32, entry.group);
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        // The sum is at most 512 * 255 = 130560, octal 377000, so six digits are enough.
        putField(header, 148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        archive += header;
        archive += entry.contents;
        // The outer remainder avoids a needless block: 513 bytes get 511 of padding, 512 or 0
        // bytes get none.
        archive += QByteArray((512 - entry.contents.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of the archive.
    archive += QByteArray(1024, '\0');
    return archive;
}

bool TarWriter::write(const QString& path) const
{
    return writeFile(path, bytes());
}

} // namespace qel::test
