#include "qel/Services/Digest.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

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

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext startDigest(const char* algorithm)
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context && !EVP_DigestInit_ex(context.get(), EVP_get_digestbyname(algorithm), nullptr))
        context.reset();
    return context;
}

QByteArray finishDigest(EVP_MD_CTX* context)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(context, out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

} // namespace

std::optional<Md5AndSha256> md5AndSha256(QIODevice& device, qint64 chunkSize, const std::atomic<bool>* stop)
{
    const DigestContext md5Context = startDigest("MD5");
    const DigestContext sha256Context = startDigest("SHA256");
    if (!md5Context || !sha256Context)
        return std::nullopt;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    Md5AndSha256 result;
    for (;;) {
        if (stop && stop->load())
            return std::nullopt;
        const qint64 read = device.read(chunk.data(), chunkSize);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        const auto length = static_cast<size_t>(read);
        if (!EVP_DigestUpdate(md5Context.get(), chunk.constData(), length)
            || !EVP_DigestUpdate(sha256Context.get(), chunk.constData(), length))
            return std::nullopt;
    }
    result.md5 = finishDigest(md5Context.get());
    result.sha256 = finishDigest(sha256Context.get());
    if (result.md5.isEmpty() || result.sha256.isEmpty())
        return std::nullopt;
    return result;
}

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
