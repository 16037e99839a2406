#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qel::test {

// Writes a ustar archive byte by byte, entry names and link targets exactly as given
// ("/abs", "../up" and links included), for archives that bsdtar would never create.
class TarWriter {
public:
    TarWriter& file(const QByteArray& name, const QByteArray& contents);
    TarWriter& folder(const QByteArray& name);
    TarWriter& symlink(const QByteArray& name, const QByteArray& target);
    TarWriter& hardLink(const QByteArray& name, const QByteArray& target);
    // The owner's and group's names of the entries added after it (none before).
    TarWriter& owner(const QByteArray& user, const QByteArray& group);
    QByteArray bytes() const;
    bool write(const QString& path) const;

private:
    struct Entry {
        QByteArray name;
        char type;
        QByteArray contents;
        QByteArray linkTarget;
        QByteArray user;
        QByteArray group;
    };
    QList<Entry> entries_;
    QByteArray user_;
    QByteArray group_;
};

} // namespace qel::test
