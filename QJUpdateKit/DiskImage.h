#pragma once

#include "qel/Platform/Error.h"

#include <QString>

#include <variant>

namespace qel {

// Release disk images: ISO 9660 images. Attaching one unpacks it into a fresh read-only folder
// under the update folder ("mnt-" and a UUID), which then is its mount point; detaching removes
// that folder again.
class DiskImage {
public:
    explicit DiskImage(QString updatesDirectory, QString bsdtar = QStringLiteral("/usr/bin/bsdtar"));

    // Answers as an attach command does: a property list whose "system-entities" hold one entry
    // with the "mount-point". Before anything is unpacked, the file must be an ISO 9660 image
    // whose entries have safe names and modes (no setuid or setgid, nothing writable by group
    // or others) and fit: at most a few times the image's size, and less than the update
    // folder's free space. Fails with that, with the unpacker's error in one line, or when the
    // unpacked image holds a link that points out of it or an item that is neither a file,
    // a folder nor a link; nothing of a failed attach stays.
    std::variant<QString, Error> attach(const QString& imagePath) const;
    // Removes a mount point that attach made; anything else is left alone.
    void detach(const QString& mountPoint) const;

private:
    Error unpackerFailure(const Error& error) const;

    QString updatesDirectory_;
    QString bsdtar_;
};

} // namespace qel
