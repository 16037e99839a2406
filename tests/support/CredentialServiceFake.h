#pragma once

#include "tests/support/LoopbackServer.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <mutex>

namespace qel::test {

// The service's "/api/storage/getCredential" on loopback. It holds the private half of
// TestCrypto::RsaKeyPair::shared(): it decrypts the request key, checks the MD5 signature
// over body, timestamp and nonce, decrypts the body and answers with the credential
// encrypted under the request's own key.
class CredentialServiceFake {
public:
    struct Reply {
        int status = 200;
        int code = 0;
        QByteArray credentialJson = {}; // encrypted into "data"; empty: the fake's current credential
        bool omitData = false;
        QByteArray rawBody = {}; // when set, sent as it is instead of an envelope
    };
    // What the fake found in one request.
    struct Seen {
        bool keyDecrypted = false;
        bool signatureValid = false;
        QByteArray plaintext; // the decrypted body, empty when it could not be decrypted
        LoopbackServer::Request request;
    };

    CredentialServiceFake();

    // A credential record as the service writes it.
    struct Credential {
        QString ak = QStringLiteral("AK-1");
        QString sk = QStringLiteral("SK-1-secret");
        QString token = QStringLiteral("TOKEN-1");
        qint64 expiredAt = 0;
        QString bucket = QStringLiteral("qel-files");
        QString endPoint = QStringLiteral("obs.cn-north-4.example.com");
    };
    static QByteArray credentialJson(const Credential& credential);

    QString apiBaseUrl() const; // "http://127.0.0.1:<port>/api"
    // The credential that answers when no queued reply names another.
    void setCredential(const QByteArray& json);
    void enqueue(Reply reply);
    QList<Seen> seen() const;
    int requestCount() const;

private:
    LoopbackServer::Response respond(const LoopbackServer::Request& request);

    LoopbackServer server_;
    mutable std::mutex mutex_;
    QByteArray credential_;
    std::deque<Reply> replies_;
    QList<Seen> seen_;
};

} // namespace qel::test
