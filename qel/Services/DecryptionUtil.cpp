#include "qel/Services/DecryptionUtil.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Services/AesCbc.h"

#include <QStringDecoder>

namespace qel {

std::optional<QByteArray> DecryptionUtil::aesDecrypt(
    const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv)
{
    const AesCbc::Result result = AesCbc::run(AesCbc::Direction::decrypt, ciphertext, key, iv);
    if (!result.output) {
        Diagnostics::line(QStringLiteral("AES解密失败，错误码: ") + QString::number(result.status));
        return std::nullopt;
    }
    QByteArray buffer = *result.output;
    buffer.append(QByteArray(ciphertext.size() - buffer.size(), '\0'));
    return cleanDecryptedData(buffer);
}

QByteArray DecryptionUtil::cleanDecryptedData(const QByteArray& buffer)
{
    qsizetype end = buffer.size();
    while (end > 0 && buffer.at(end - 1) == '\0')
        --end;
    if (end == 0)
        return buffer;
    const QByteArray trimmed = buffer.left(end);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(trimmed);
    return decoder.hasError() ? buffer : trimmed;
}

} // namespace qel
