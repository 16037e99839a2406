#pragma once

#include <QByteArray>

#include <optional>

namespace qel {

// SHA-256 and AES-256-CBC with PKCS#7 padding (OpenSSL EVP).
class CryptoHelper {
public:
    enum class Operation { encrypt, decrypt };

    static constexpr int keyLength = 32;
    static constexpr int ivLength = 16;

    static QByteArray sha256(const QByteArray& data);
    static std::optional<QByteArray> encrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv);
    static std::optional<QByteArray> decrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv);
    // Nothing on any cipher error (bad padding, a partial block) and for a key or
    // vector of the wrong length.
    static std::optional<QByteArray> crypt(
        const QByteArray& data, const QByteArray& key, const QByteArray& iv, Operation operation);

    CryptoHelper() = delete;
};

} // namespace qel
