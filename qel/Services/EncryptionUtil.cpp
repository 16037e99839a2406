/*
 * Supplies the random bytes, the RSA step and the AES step of an encrypted request. Key text is
 * reduced to DER and decoded into a shared key handle, which the RSA step then applies chunk by
 * chunk; the AES step hands its work to CryptoHelper. Failure is an empty optional or a null key;
 * the key, RSA and AES steps also print a diagnostic line, while the random ones stay silent.
 */
#include "qel/Services/EncryptionUtil.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Services/CryptoHelper.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace qel {

namespace {

// Takes the oldest entry of the thread's OpenSSL error queue and drops the rest, so that a later
// failure does not report a stale cause.
QString lastOpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// The length test comes first because padded Base64 has whole groups of four: "QUJD" decodes to
// three bytes, while "QUJ" is refused before decoding.
std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

std::optional<QByteArray> EncryptionUtil::systemRandomBytes(int count)
{
    // A count of zero skips the random call and yields an empty array, not a failure.
    QByteArray bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> EncryptionUtil::generateAESKey(const RandomSource& random)
{
    constexpr int keyLength = 32;
    // An empty function counts as a failed source, and a result of another length is refused
    // rather than padded or cut.
    std::optional<QByteArray> key = random ? random(keyLength) : std::nullopt;
    if (!key || key->size() != keyLength)
        return std::nullopt;
    return key;
}

RSAPublicKey EncryptionUtil::createPublicKey(const QString& keyText)
{
    QString stripped = keyText;
    // The single space has to come after the markers: they contain spaces themselves and would no
    // longer match once those were stripped.
    for (const char* marker : { "-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----",
             "-----BEGIN RSA PUBLIC KEY-----", "-----END RSA PUBLIC KEY-----", "\n", "\r", " " })
        stripped.remove(QLatin1String(marker));
    const std::optional<QByteArray> der = strictBase64(stripped.toUtf8());
    if (!der) {
        Diagnostics::line(QStringLiteral("无法将 Base64 字符串转换为 Data"));
        return {};
    }

    EVP_PKEY* key = nullptr;
    // Either structure: SubjectPublicKeyInfo or a bare PKCS#1 RSAPublicKey.
    OSSL_DECODER_CTX* decoder
        = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    // The decoder advances both the pointer and the length, hence separate variables instead of
    // the array's own.
    const auto* data = reinterpret_cast<const unsigned char*>(der->constData());
    size_t length = static_cast<size_t>(der->size());
    const bool decoded = decoder && OSSL_DECODER_from_data(decoder, &data, &length) == 1 && key;
    OSSL_DECODER_CTX_free(decoder);
    if (!decoded) {
        EVP_PKEY_free(key);
        Diagnostics::line(QStringLiteral("创建公钥失败: ") + lastOpenSslError());
        return {};
    }
    return RSAPublicKey(key, EVP_PKEY_free);
}

std::optional<QByteArray> EncryptionUtil::rsaEncrypt(const QByteArray& data, const RSAPublicKey& publicKey)
{
    EVP_PKEY_CTX* context = publicKey ? EVP_PKEY_CTX_new(publicKey.get(), nullptr) : nullptr;
    if (!context || EVP_PKEY_encrypt_init(context) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) != 1) {
        EVP_PKEY_CTX_free(context);
        // This path prints a fixed text, so the queue is emptied here to keep its entries out of a
        // later message.
        ERR_clear_error();
        Diagnostics::line(QStringLiteral("RSA 算法不支持"));
        return std::nullopt;
    }
    // A 2048-bit key gives 256-byte blocks and 245-byte chunks: 300 bytes of input become chunks
    // of 245 and 55, and 512 bytes of output. Empty input gives empty output.
    const qsizetype blockSize = EVP_PKEY_get_size(publicKey.get());
    // PKCS#1 v1.5 padding takes 11 bytes of every block.
    const qsizetype chunkSize = blockSize - 11;
    QByteArray result;
    for (qsizetype offset = 0; offset < data.size(); offset += chunkSize) {
        const QByteArray chunk = data.mid(offset, chunkSize);
        QByteArray block(blockSize, '\0');
        // Capacity on the way in, bytes produced on the way out, so it is set afresh for each
        // chunk.
        size_t written = static_cast<size_t>(blockSize);
        if (EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(block.data()), &written,
                reinterpret_cast<const unsigned char*>(chunk.constData()), static_cast<size_t>(chunk.size()))
            != 1) {
            EVP_PKEY_CTX_free(context);
            Diagnostics::line(QStringLiteral("RSA 加密块失败: ") + lastOpenSslError());
            return std::nullopt;
        }
        result.append(block.constData(), static_cast<qsizetype>(written));
    }
    EVP_PKEY_CTX_free(context);
    return result;
}

std::optional<QByteArray> EncryptionUtil::aesEncrypt(
    const QByteArray& plaintext, const QByteArray& key, const QByteArray& iv)
{
    std::optional<QByteArray> ciphertext = CryptoHelper::encrypt(plaintext, key, iv);
    if (!ciphertext) {
        QString reason = QStringLiteral("cipher failure");
        if (key.size() != CryptoHelper::keyLength)
            reason = QStringLiteral("invalid key length %1").arg(key.size());
        else if (iv.size() != CryptoHelper::ivLength)
            reason = QStringLiteral("invalid initialization vector length %1").arg(iv.size());
        Diagnostics::line(QStringLiteral("AES 加密失败: ") + reason);
    }
    return ciphertext;
}

} // namespace qel
