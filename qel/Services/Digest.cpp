#include "qel/Services/Digest.h"

#include <openssl/evp.h>

namespace qel::Digest {

namespace {

QByteArray digest(const char* algorithm, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(
            data.constData(), static_cast<size_t>(data.size()), out, &length, EVP_get_digestbyname(algorithm), nullptr))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QByteArray hmac(const char* algorithm, const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char empty = 0;
    const auto* keyBytes = key.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(key.constData());
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, algorithm, nullptr, keyBytes, static_cast<size_t>(key.size()),
            reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), out,
            sizeof out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

} // namespace

QByteArray md5(const QByteArray& data)
{
    return digest("MD5", data);
}
QByteArray sha256(const QByteArray& data)
{
    return digest("SHA256", data);
}
QByteArray hmacSha1(const QByteArray& key, const QByteArray& message)
{
    return hmac("SHA1", key, message);
}
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    return hmac("SHA256", key, message);
}

} // namespace qel::Digest
