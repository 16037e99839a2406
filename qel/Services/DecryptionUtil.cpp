/*
 * Decrypts through CryptoHelper, pads the plaintext with zeros to the ciphertext's length and then
 * strips trailing zeros where the rest reads as text. The cipher step gives no reason when it
 * fails, so the status for the diagnostics line is worked out afterwards from the lengths.
 */
#include "qel/Services/DecryptionUtil.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Utf8Text.h"
#include "qel/Services/CryptoHelper.h"

namespace qel {

namespace {

// The failure's status, in the numbering the service's other clients report.
int failureStatus(const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv)
{
    constexpr int paramError = -4300;
    constexpr int alignmentError = -4303;
    constexpr int decodeError = -4304;
    // The key and vector are judged before the ciphertext, so the first mismatch decides the
    // status.
    if (key.size() != CryptoHelper::keyLength || iv.size() != CryptoHelper::ivLength)
        return paramError;
    if (ciphertext.size() % CryptoHelper::ivLength != 0)
        return alignmentError;
    return decodeError;
}

} // namespace

std::optional<QByteArray> DecryptionUtil::aesDecrypt(
    const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv)
{
    const std::optional<QByteArray> plaintext = CryptoHelper::decrypt(ciphertext, key, iv);
    if (!plaintext) {
        Diagnostics::line(
            QStringLiteral("AES解密失败，错误码: ") + QString::number(failureStatus(ciphertext, key, iv)));
        return std::nullopt;
    }
    // The plaintext in a buffer as long as the ciphertext, zero bytes after it.
    QByteArray buffer = *plaintext;
    // Valid padding takes at least one byte, so the count is positive: 5 bytes from a 16-byte
    // ciphertext get 11 zeros.
    buffer.append(QByteArray(ciphertext.size() - buffer.size(), '\0'));
    return cleanDecryptedData(buffer);
}

QByteArray DecryptionUtil::cleanDecryptedData(const QByteArray& buffer)
{
    qsizetype end = buffer.size();
    while (end > 0 && buffer.at(end - 1) == '\0')
        --end;
    // A buffer of nothing but zeros, or an empty one, is returned whole.
    if (end == 0)
        return buffer;
    const QByteArray trimmed = buffer.left(end);
    // The bytes "ab" and two zeros become "ab", while 0xFF and two zeros stay three bytes because
    // 0xFF is not UTF-8.
    return utf8Text(trimmed) ? trimmed : buffer;
}

} // namespace qel
