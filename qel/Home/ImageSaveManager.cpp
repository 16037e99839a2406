#include "qel/Home/ImageSaveManager.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qel {

namespace {

const QString webpExtension = QStringLiteral(".webp");

bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

Error writeError(const QFile& file)
{
    return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()), file.errorString(),
        { { QStringLiteral("path"), file.fileName() } });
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

    // Exclusive creation: a file that appears between a check and the write is never replaced.
    QFile file;
    for (int n = 0;; ++n) {
        file.setFileName(dir.filePath(candidateName(name, n)));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!isTaken(file.fileName())) {
            const Error error = writeError(file);
            Diagnostics::line(QStringLiteral("❌ 保存失败: ") + error.localizedDescription());
            completion(error);
            return;
        }
    }

    const bool written = file.write(data) == data.size() && file.flush();
    if (!written) {
        // Leave no truncated picture behind under a snapshot's name.
        const Error error = writeError(file);
        file.close();
        file.remove();
        Diagnostics::line(QStringLiteral("❌ 保存失败: ") + error.localizedDescription());
        completion(error);
        return;
    }
    file.close();
    Diagnostics::line(QStringLiteral("✅ WebP 图片已保存: ") + file.fileName());
    completion(file.fileName());
}

} // namespace qel
