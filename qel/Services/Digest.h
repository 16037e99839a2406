#pragma once

#include <QByteArray>

namespace qel::Digest {

// Digests and HMACs over OpenSSL; each returns the raw digest bytes (empty only if the
// library cannot compute it at all).
QByteArray md5(const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray hmacSha1(const QByteArray& key, const QByteArray& message);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

} // namespace qel::Digest
