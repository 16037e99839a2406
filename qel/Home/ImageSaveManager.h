#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace qel {

// Writes device snapshots (WebP bytes) into the user's Downloads folder, never over an existing
// file: "<name>.webp", then "<name> (1).webp", "<name> (2).webp"... Stateless; any thread.
class ImageSaveManager {
public:
    // The saved file's path, or the write error as the file system reported it.
    using SaveResult = Result<QString>;
    using Completion = std::function<void(const SaveResult&)>;

    static ImageSaveManager& shared();

    // ".webp" is added unless the name already ends in it (in any case). The completion runs on
    // the calling thread before this returns.
    void saveWebPImage(const QByteArray& data, const QString& fileName, const Completion& completion) const;

    // The downloads folder, made when missing (a failure to make it shows in the write).
    QString downloadsDirectory() const;
    // The n-th candidate name: n = 0 is the name itself, n > 0 puts " (n)" before the extension.
    static QString candidateName(const QString& fileName, int n);
};

} // namespace qel
