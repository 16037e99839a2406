/*
 * Reads, writes and creates files and folders through Qt and FileWriter, turning failures into an
 * Error whose Chinese message names the path.
 */
#include "qel/KeyMapping/Files/KeyMappingFiles.h"

#include "qel/Platform/FileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qel::KeyMappingFiles {

namespace {

Error fileError(const QFileDevice& file, const QString& what)
{
    return Error(QStringLiteral("QFileDevice"), static_cast<int>(file.error()),
        what + QStringLiteral(" ") + file.fileName() + QStringLiteral("：") + file.errorString());
}

} // namespace

Result<QByteArray> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileError(file, QStringLiteral("无法读取文件"));
    QByteArray data = file.readAll();
    // readAll cannot report failure itself: after an error midway it returns the bytes read so
    // far, so the file's error state decides.
    if (file.error() != QFileDevice::NoError)
        return fileError(file, QStringLiteral("无法读取文件"));
    return data;
}

std::optional<Error> writeAtomically(const QString& path, const QByteArray& data)
{
    const auto error = FileWriter::replace(path, data);
    if (!error)
        return std::nullopt;
    // Domain, code and userInfo are passed on so that callers can still tell the cause; the
    // message gains the path.
    return Error(error->domain, error->code,
        QStringLiteral("无法写入文件 ") + path + QStringLiteral("：") + error->localizedDescription(), error->userInfo);
}

std::optional<Error> makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return std::nullopt;
    // mkpath answers only true or false, so every failure carries the same WriteError code.
    return Error(QStringLiteral("QFileDevice"), QFileDevice::WriteError, QStringLiteral("无法创建文件夹：") + path);
}

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

} // namespace qel::KeyMappingFiles
