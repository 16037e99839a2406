/*
 * Runs a whole AES-CBC operation in one call and reports failure in the result. The lengths are
 * checked before OpenSSL is involved, so a wrong key, vector or ciphertext length gets its own
 * status and text; a failure while processing the data becomes decodeError.
 */
#include "qel/Services/AesCbc.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace qel::AesCbc {

namespace {

const EVP_CIPHER* cipherForKey(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

Result failure(int status, const QString& text)
{
    // OpenSSL keeps its errors in a per-thread queue; clearing it stops later calls on this thread
    // from finding stale entries.
    ERR_clear_error();
    return Result { std::nullopt, status, text };
}

} // namespace

Result run(Direction direction, const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    const EVP_CIPHER* cipher = cipherForKey(key.size());
    if (!cipher)
        return failure(paramError, QStringLiteral("invalid key length %1").arg(key.size()));
    if (iv.size() != 16)
        return failure(paramError, QStringLiteral("invalid initialization vector length %1").arg(iv.size()));
    const bool encrypting = direction == Direction::encrypt;
    // Only decryption needs whole blocks, since encryption pads. Empty ciphertext passes this test
    // and fails later with decodeError, as it has no padding block.
    if (!encrypting && input.size() % 16 != 0)
        return failure(alignmentError, QStringLiteral("ciphertext length is not a multiple of the block size"));

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context
        || EVP_CipherInit_ex(context.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
               reinterpret_cast<const unsigned char*>(iv.constData()), encrypting ? 1 : 0)
            != 1)
        return failure(paramError, QStringLiteral("cipher set-up failed"));

    // Padding adds 1 to 16 bytes, so one extra block is enough room.
    QByteArray output(input.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // When decrypting, the update step holds back the last block so that the final step can check
    // and strip its padding.
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
            static_cast<int>(input.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return failure(decodeError, encrypting ? QStringLiteral("encryption failed") : QStringLiteral("bad padding"));
    // Encrypting 5 bytes allocates 21; the update writes 0 and the final step 16, so 16 remain.
    output.truncate(written + finalWritten);
    return Result { output, success, {} };
}

} // namespace qel::AesCbc
