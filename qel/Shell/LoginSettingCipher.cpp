/*
 * Turns login values into prefixed text for the settings and back again. seal() puts a check mark
 * before the text, encrypts both and encodes the result; open() picks the form by its prefix and
 * undoes those steps, checking the mark.
 */
#include "qel/Shell/LoginSettingCipher.h"

#include "qel/Platform/Utf8Text.h"
#include "qel/Services/SettingKey.h"

namespace qel {

LoginSettingCipher::LoginSettingCipher(const SecureStorageManager& storage)
    : storage_(storage)
{
}

bool LoginSettingCipher::isLoginKey(const QString& keyName)
{
    return keyName == settingKeyName(SettingKey::frontendNewLoginInfo)
        || keyName == settingKeyName(SettingKey::frontendQjSdkLoginInfo);
}

namespace {

// Opened with another key, CBC's padding check alone passes about once in 256 tries and would
// hand out garbage; the mark makes that about once in 2^80.
const QByteArray checkMark = QByteArrayLiteral("qel-login\n");

} // namespace

std::optional<QString> LoginSettingCipher::seal(const QString& clearText) const
{
    const auto sealed = storage_.encryptData(checkMark + clearText.toUtf8());
    if (!sealed)
        return std::nullopt;
    return sealedPrefix + QString::fromLatin1(sealed->toBase64());
}

std::optional<QString> LoginSettingCipher::open(const QString& storedText) const
{
    if (storedText.startsWith(sealedPrefix))
        return openSealed(storedText, sealedPrefix, checkMark);
    if (storedText.startsWith(firstSealedPrefix))
        return openSealed(storedText, firstSealedPrefix, QByteArray());
    // Text under neither prefix was stored unsealed and is returned unchanged.
    return storedText;
}

std::optional<QString> LoginSettingCipher::openSealed(
    const QString& storedText, const QString& prefix, const QByteArray& mark) const
{
    // Strict decoding: one invalid character fails the value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        storedText.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto clear = storage_.decryptData(*decoded);
    // A missing mark counts as a failed decryption, so wrongly decrypted bytes do not reach the
    // page.
    if (!clear || !clear->startsWith(mark))
        return std::nullopt;
    return utf8Text(clear->mid(mark.size()));
}

} // namespace qel
