#pragma once

#include <QByteArray>

#include <atomic>
#include <optional>

class QIODevice;

namespace qel::Digest {

// Digests and HMACs over OpenSSL; each returns the raw digest bytes (empty only if the
// library cannot compute it at all).
QByteArray md5(const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray hmacSha1(const QByteArray& key, const QByteArray& message);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

struct Md5AndSha256 {
    QByteArray md5;
    QByteArray sha256;
};
// Both digests in one pass over what `device` yields from its position to its end, read
// `chunkSize` bytes at a time, so a large file never sits in memory whole; SHA-256 runs on
// a thread of its own beside MD5. Nothing on a read error, or once `stop` (when given)
// turns true.
std::optional<Md5AndSha256> md5AndSha256(QIODevice& device, qint64 chunkSize, const std::atomic<bool>* stop = nullptr);

} // namespace qel::Digest
