/*
 * Hands hashing to Digest and runs AES over the whole input in one OpenSSL context, with
 * encryption and decryption differing only in a flag. Each failure comes back as the same empty
 * result, so a caller that wants a reason must derive it from the lengths.
 */
#include "qel/Services/CryptoHelper.h"

#include "qel/Services/Digest.h"

#include <openssl/evp.h>

#include <memory>

namespace qel {

QByteArray CryptoHelper::sha256(const QByteArray& data)
{
    return Digest::sha256(data);
}

std::optional<QByteArray> CryptoHelper::encrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    return crypt(data, key, iv, Operation::encrypt);
}

std::optional<QByteArray> CryptoHelper::decrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv)
{
    return crypt(data, key, iv, Operation::decrypt);
}

std::optional<QByteArray> CryptoHelper::crypt(
    const QByteArray& data, const QByteArray& key, const QByteArray& iv, Operation operation)
{
    // OpenSSL gets bare pointers and reads 32 key bytes and 16 vector bytes, so shorter arrays
    // must be turned away first or it would read past their ends.
    if (key.size() != keyLength || iv.size() != ivLength)
        return std::nullopt;
    // The deleter frees the context on every return path below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());
    // PKCS#7 padding is EVP's default.
    if (EVP_CipherInit_ex(
            context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, operation == Operation::encrypt ? 1 : 0)
        != 1)
        return std::nullopt;

    // One block beyond the input holds the padding.
    QByteArray out(data.size() + ivLength, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(data.constData()),
            static_cast<int>(data.size()))
        != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The final step writes after the update's output. It adds the padding block when encrypting;
    // when decrypting it checks the padding and rejects a partial block.
    if (EVP_CipherFinal_ex(context.get(), outBytes + written, &finalWritten) != 1)
        return std::nullopt;
    // The buffer's unused tail is uninitialized and must go: encrypting 20 bytes allocates 36,
    // writes 16 and then 16, and keeps 32.
    out.truncate(written + finalWritten);
    return out;
}

} // namespace qel
