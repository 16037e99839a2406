/*
 * Computes digests and HMACs through OpenSSL's EVP interface and reports failure as an empty
 * array, or as no value for the paired digest. The one-shot functions only pick an algorithm name
 * for two shared helpers. The paired digest streams a device through a ring of four buffers: the
 * calling thread reads and feeds MD5 while a second thread feeds SHA-256, and two counters under
 * one mutex tell each side which slots it may touch.
 */
#include "qel/Services/Digest.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// Null when the context cannot be allocated or initialised, so a caller has a single check to make
// before using it.
DigestContext startDigest(const char* algorithm)
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context && !EVP_DigestInit_ex(context.get(), EVP_get_digestbyname(algorithm), nullptr))
        context.reset();
    return context;
}

// Finalising ends the context: it takes no further data, so this runs once per context and only
// after both loops are done.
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
    // One read of the body feeds both: each chunk read here goes to SHA-256 on a second
    // thread while MD5 takes it here, so the pass costs about the slower digest alone.
    constexpr int bufferCount = 4;
    std::array<QByteArray, bufferCount> buffers;
    std::array<size_t, bufferCount> lengths {};
    for (QByteArray& slot : buffers)
        slot.resize(chunkSize);
    std::mutex mutex;
    std::condition_variable changed;
    // Counts, not indices: chunk n is ready for SHA-256 once filled > n, and its slot is free
    // again once hashed > n. Chunk 4 reuses slot 0, so the reader waits for hashed > 0; chunks 0
    // to 3 never wait.
    int filled = 0; // chunks read so far
    int hashed = 0; // chunks SHA-256 has taken
    bool ended = false;
    bool sha256Failed = false;
    std::thread sha256Thread([&] {
        for (int next = 0;; ++next) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return filled > next || ended; });
                // Testing the count rather than `ended` lets chunks already published be hashed
                // before the thread leaves.
                if (filled <= next)
                    return;
            }
            const int slot = next % bufferCount;
            // Runs without the mutex so that reading goes on meanwhile; the slot cannot be
            // refilled until `hashed` passes it.
            const bool updated = EVP_DigestUpdate(sha256Context.get(), buffers[slot].constData(), lengths[slot]);
            std::lock_guard lock(mutex);
            hashed = next + 1;
            sha256Failed |= !updated;
            changed.notify_all();
        }
    });
    bool failed = false;
    for (int next = 0;; ++next) {
        const int slot = next % bufferCount;
        {
            // The slot's previous chunk must have left SHA-256 before it is read over.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return hashed > next - bufferCount || sha256Failed; });
            failed = sha256Failed;
        }
        // A stop request or a SHA-256 failure takes the same -1 path as a read error; 0 is the
        // normal end of the data.
        const qint64 read = failed || (stop && stop->load()) ? -1 : device.read(buffers[slot].data(), chunkSize);
        if (read <= 0) {
            failed |= read < 0;
            break;
        }
        // Must be stored before `filled` is raised, since the other thread reads it as soon as it
        // sees the new count. A short read is fine: only this many bytes are hashed.
        lengths[slot] = static_cast<size_t>(read);
        {
            std::lock_guard lock(mutex);
            filled = next + 1;
        }
        changed.notify_all();
        if (!EVP_DigestUpdate(md5Context.get(), buffers[slot].constData(), lengths[slot])) {
            failed = true;
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
    // The thread uses this function's locals by reference, so it has to end before they go and
    // before either context is finalised.
    sha256Thread.join();
    if (failed || sha256Failed)
        return std::nullopt;
    Md5AndSha256 result { finishDigest(md5Context.get()), finishDigest(sha256Context.get()) };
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
