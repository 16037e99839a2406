#pragma once

#include "tests/support/LoopbackServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>
#include <optional>

namespace qel::test {

// An S3-compatible object store on loopback for one virtual-hosted bucket. It accepts a PUT
// only when its authorisation verifies: AWS Signature Version 4 (service "s3") for a
// credential with a security token, the OBS V2 header signature for a plain key pair.
// The checks follow the published rules, written here independently of the client:
// canonical URI from the decoded path re-encoded, header values trimmed with inner runs
// of blanks folded, payload hash and Content-MD5 checked against the body.
class S3Fake {
public:
    struct Credential {
        QString accessKey;
        QString secret;
        QString token; // empty: a plain key pair, signed with OBS V2
    };
    struct StoredObject {
        QByteArray body;
        QByteArray contentType;
        QByteArray acl; // x-obs-acl as sent, empty when absent
    };

    S3Fake(QString bucket, QString endpoint, QString region);

    QString baseUrl() const { return server_.baseUrl(); }
    void allow(const Credential& credential);
    // The key is refused from now on (403 InvalidAccessKeyId), as for an expired credential.
    void revoke(const QString& accessKey);
    // The next PUT gets this answer, whatever its authorisation.
    void failNext(int status, const QByteArray& body);

    std::optional<StoredObject> object(const QString& key) const;
    QStringList keys() const;
    int putCount() const;
    // Why requests were refused ("SignatureDoesNotMatch", ...), in order.
    QStringList refusals() const;
    QList<LoopbackServer::Request> requests() const { return server_.requests(); }

private:
    LoopbackServer::Response respond(const LoopbackServer::Request& request);
    QString verify(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const;
    QString verifyV4(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const;
    QString verifyObsV2(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const;
    std::optional<Credential> credentialFor(const QString& accessKey) const;

    QString bucket_;
    QString endpoint_;
    QString region_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    QHash<QString, Credential> credentials_;
    QStringList revoked_;
    std::deque<std::pair<int, QByteArray>> failures_;
    QHash<QString, StoredObject> objects_;
    int puts_ = 0;
    QStringList refusals_;
};

} // namespace qel::test
