/*
 * Builds the update errors and the texts shown for them. Most named cases are an invalidPackage
 * with a text of their own, so their code alone does not tell them apart. The already-running and
 * checksum cases store no message and get a fixed text from errorDescription(). toError() then
 * packs domain, code number and description into the platform's error value.
 */
#include "QJUpdateKit/UpdateError.h"

namespace qel {

const QString UpdateError::domain = QStringLiteral("QJUpdateKit.UpdateError");

// Private, so errors are made by the factories, which keep code and message matched.
UpdateError::UpdateError(Code code, QString message)
    : code_(code)
    , message_(std::move(message))
{
}

UpdateError UpdateError::invalidPackage(QString message)
{
    return UpdateError(Code::invalidPackage, std::move(message));
}

UpdateError UpdateError::commandFailed(QString message)
{
    return UpdateError(Code::commandFailed, std::move(message));
}

UpdateError UpdateError::alreadyRunning()
{
    return UpdateError(Code::alreadyRunning, {});
}

UpdateError UpdateError::checksumMismatch()
{
    return UpdateError(Code::checksumMismatch, {});
}

UpdateError UpdateError::httpsRequired()
{
    return invalidPackage(QStringLiteral("更新地址必须使用 HTTPS"));
}

UpdateError UpdateError::noMountPoint()
{
    return invalidPackage(QStringLiteral("无法找到 DMG 挂载目录"));
}

UpdateError UpdateError::noApplication()
{
    return invalidPackage(QStringLiteral("DMG 根目录中未找到 .app 应用"));
}

UpdateError UpdateError::unreadableApplication()
{
    return invalidPackage(QStringLiteral("无法读取 DMG 内应用的 Info.plist"));
}

UpdateError UpdateError::bundleIdentifierMismatch(
    const std::optional<QString>& running, const std::optional<QString>& package)
{
    // Stands in for either side, so the text always shows both identifiers in the same places.
    const QString unknown = QStringLiteral("未知");
    return invalidPackage(QStringLiteral("Bundle ID 不匹配：当前 ") + running.value_or(unknown)
        + QStringLiteral("，安装包 ") + package.value_or(unknown));
}

UpdateError UpdateError::versionMismatch()
{
    return invalidPackage(QStringLiteral("DMG 版本与服务端版本不一致"));
}

UpdateError UpdateError::notNewer()
{
    return invalidPackage(QStringLiteral("目标版本不高于当前版本"));
}

UpdateError UpdateError::unsafeImageEntry(const QString& entry)
{
    return invalidPackage(QStringLiteral("DMG 含有不安全的条目：") + entry);
}

UpdateError UpdateError::notADiskImage()
{
    return invalidPackage(QStringLiteral("安装包不是 ISO 9660 磁盘映像"));
}

UpdateError UpdateError::imageTooLarge()
{
    return invalidPackage(QStringLiteral("DMG 解包后过大（超过安装包大小的 4 倍）"));
}

UpdateError UpdateError::notEnoughSpace(const QString& folder, qint64 needed)
{
    // Rounded up to whole MB of 1024 * 1024 bytes, so the figure never understates the need:
    // 1048576 bytes read 1, 1048577 read 2.
    return invalidPackage(QStringLiteral("磁盘空间不足：%1（解包 DMG 需要 %2 MB）")
                              .arg(folder)
                              .arg((needed + 1024 * 1024 - 1) / (1024 * 1024)));
}

UpdateError UpdateError::unsafePermissions(const QString& entry)
{
    return invalidPackage(QStringLiteral("DMG 中的条目权限不安全：") + entry);
}

UpdateError UpdateError::applicationNotAFolder(const QString& name)
{
    return invalidPackage(QStringLiteral("DMG 中的应用不是文件夹：") + name);
}

QString UpdateError::errorDescription() const
{
    // Without a default branch a compiler can warn here when a code is added. The return after the
    // switch serves values outside the enumeration.
    switch (code_) {
    case Code::invalidPackage:
    case Code::commandFailed:
        return message_;
    case Code::alreadyRunning:
        return QStringLiteral("已有更新任务正在执行");
    case Code::checksumMismatch:
        return QStringLiteral("安装包校验失败");
    }
    return message_;
}

Error UpdateError::toError() const
{
    // The numbers follow the declaration order from 1, invalidPackage, to 4, checksumMismatch, so
    // reordering the enumeration changes the codes that leave here.
    return Error(domain, static_cast<int>(code_), errorDescription());
}

} // namespace qel
