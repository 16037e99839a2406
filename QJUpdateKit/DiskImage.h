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
    // with the "mount-point". Fails with the unpacker's error, or when the image holds an
    // absolute name, "..", a link that points out of it, or an item that is neither a file,
    // a folder nor a link; nothing of a failed attach stays.
    std::variant<QString, Error> attach(const QString& imagePath) const;
    // Removes a mount point that attach made; anything else is left alone.
    void detach(const QString& mountPoint) const;

private:
    QString updatesDirectory_;
    QString bsdtar_;
};

} // namespace qel
