#include "qel/Shell/LoginSettingCipher.h"

#include "qel/Services/SettingKey.h"

namespace qel {

LoginSettingCipher::LoginSettingCipher(const SecureStorageManager& storage)
    : storage_(storage)
{
}

bool LoginSettingCipher::isLoginKey(const QString& keyName)
{
    return keyName == settingKeyText(SettingKey::frontendNewLoginInfo)
        || keyName == settingKeyText(SettingKey::frontendQjSdkLoginInfo);
}

std::optional<QString> LoginSettingCipher::seal(const QString& clearText) const
{
    const auto sealed = storage_.encryptData(clearText.toUtf8());
    if (!sealed)
        return std::nullopt;
    return sealedPrefix + QString::fromLatin1(sealed->toBase64());
}

std::optional<QString> LoginSettingCipher::open(const QString& storedText) const
{
    if (!storedText.startsWith(sealedPrefix))
        return storedText;
    const auto decoded = QByteArray::fromBase64Encoding(
        storedText.mid(sealedPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto clear = storage_.decryptData(*decoded);
    if (!clear)
        return std::nullopt;
    return QString::fromUtf8(*clear);
}

} // namespace qel
