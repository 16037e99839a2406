#pragma once

#include <QByteArray>

#include <optional>

namespace qel {

// The reply-side cipher step of the storage credential exchange.
class DecryptionUtil {
public:
    DecryptionUtil() = delete;

    // AES-CBC with PKCS#7 padding. The plaintext comes back in a buffer as long as the
    // ciphertext and is then cleaned: trailing zero bytes are dropped when what remains
    // is non-empty UTF-8; otherwise the whole buffer is returned as it is.
    static std::optional<QByteArray> aesDecrypt(
        const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv);
    static QByteArray cleanDecryptedData(const QByteArray& buffer);
};

} // namespace qel
