#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace qel {

// A source of random bytes: `count` bytes, or nothing when the source fails.
using RandomSource = std::function<std::optional<QByteArray>(int count)>;

using RSAPublicKey = std::shared_ptr<EVP_PKEY>;

// The request-side cipher steps of the storage credential exchange. Failures print
// their own line; no key, vector, plaintext or ciphertext is ever printed.
class EncryptionUtil {
public:
    EncryptionUtil() = delete;

    // The operating system's cryptographic random source.
    static std::optional<QByteArray> systemRandomBytes(int count);
    // 32 random bytes (AES-256), or nothing when the source fails: never a zero key.
    static std::optional<QByteArray> generateAESKey(const RandomSource& random = systemRandomBytes);
    // PEM (SubjectPublicKeyInfo or PKCS#1) or bare Base64, line breaks and blanks allowed.
    static RSAPublicKey createPublicKey(const QString& keyText);
    // One PKCS#1 v1.5 block per chunk of (block size - 11) input bytes.
    static std::optional<QByteArray> rsaEncrypt(const QByteArray& data, const RSAPublicKey& publicKey);
    // AES-256-CBC with PKCS#7 padding: a 32-byte key and a 16-byte vector.
    static std::optional<QByteArray> aesEncrypt(
        const QByteArray& plaintext, const QByteArray& key, const QByteArray& iv);
};

} // namespace qel
