/*
 * Saves picture bytes under the first free name in the downloads folder and reports the path or
 * the error through the completion. The save loop asks for numbered candidate names in turn and
 * lets exclusive creation decide whether a name is free.
 */
#include "qel/Home/ImageSaveManager.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/FileWriter.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace qel {

namespace {

const QString webpExtension = QStringLiteral(".webp");

// QFileInfo::exists follows links, so a dangling link counts as missing although its name is
// occupied; isSymLink catches that case.
bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ImageSaveManager& ImageSaveManager::shared()
{
    static ImageSaveManager instance;
    return instance;
}

QString ImageSaveManager::downloadsDirectory() const
{
    const QString folder = Paths::downloads();
    QDir().mkpath(folder);
    return folder;
}

QString ImageSaveManager::candidateName(const QString& fileName, int n)
{
    if (n <= 0)
        return fileName;
    // The number goes before the last extension: "a.b.webp" with n = 2 gives "a.b (2).webp". A
    // name without an extension gets it at the end.
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString base = info.completeBaseName();
    return suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(fileName).arg(n)
                            : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
}

void ImageSaveManager::saveWebPImage(
    const QByteArray& data, const QString& fileName, const Completion& completion) const
{
    const QDir dir(downloadsDirectory());
    const QString name = fileName.toLower().endsWith(webpExtension) ? fileName : fileName + webpExtension;

    for (int n = 0;; ++n) {
        const QString path = dir.filePath(candidateName(name, n));
        // Exclusive creation: a file that appears between a check and the write is never
        // replaced. A failed write leaves no truncated picture under a snapshot's name.
        FileWriter file(path, FileWriter::Mode::create);
        // Just a taken name moves on to the next number. Another open failure, such as a folder
        // without write permission, has to leave the loop here, or it would try new numbers
        // endlessly.
        if (!file.isOpen() && isTaken(path))
            continue;
        if (!file.write(data) || !file.finish()) {
            const Error error = *file.error();
            Diagnostics::line(QStringLiteral("❌ 保存失败: ") + error.localizedDescription());
            completion(error);
            return;
        }
        Diagnostics::line(QStringLiteral("✅ WebP 图片已保存: ") + path);
        completion(path);
        return;
    }
}

} // namespace qel
