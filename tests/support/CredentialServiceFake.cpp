/*
 * Plays the credential service for a client under test, answering one POST endpoint through the
 * loopback server's handler. A request to it is decrypted and checked, the findings are recorded,
 * and the answer comes from the oldest queued reply or, failing that, the current credential. The
 * handler runs on the server's threads while a test calls the setters and getters, so one mutex
 * guards the credential, the reply queue and the recorded requests. Queue a reply before the
 * client sends the request it is meant for.
 */
#include "tests/support/CredentialServiceFake.h"

#include "tests/support/TestCrypto.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qel::test {

CredentialServiceFake::CredentialServiceFake()
{
    server_.setHandler([this](const LoopbackServer::Request& request) { return respond(request); });
}

QByteArray CredentialServiceFake::credentialJson(const Credential& credential)
{
    // validSecond stays 3600 whatever the record's expiredAt is, so a test moves the expiry
    // through expiredAt alone.
    const QJsonObject object { { "ak", credential.ak }, { "sk", credential.sk }, { "bucket", credential.bucket },
        { "cdn", "https://cdn.example.com" }, { "endPoint", credential.endPoint }, { "token", credential.token },
        { "validSecond", 3600 }, { "expiredAt", credential.expiredAt } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString CredentialServiceFake::apiBaseUrl() const
{
    return server_.baseUrl() + QStringLiteral("/api");
}

void CredentialServiceFake::setCredential(const QByteArray& json)
{
    std::lock_guard lock(mutex_);
    credential_ = json;
}

void CredentialServiceFake::enqueue(Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

QList<CredentialServiceFake::Seen> CredentialServiceFake::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

int CredentialServiceFake::requestCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(seen_.size());
}

LoopbackServer::Response CredentialServiceFake::respond(const LoopbackServer::Request& request)
{
    // Null data leaves the "data" member out altogether, which is how both the error answer and
    // omitData are made.
    const auto envelope = [](int status, int code, const QByteArray& data) {
        QJsonObject object { { "msg", code == 0 ? "success" : "failed" }, { "code", code } };
        if (!data.isNull())
            object.insert("data", QString::fromLatin1(data));
        return LoopbackServer::Response { status, { { "Content-Type", "application/json" } },
            QJsonDocument(object).toJson(QJsonDocument::Compact), 0 };
    };
    // A request to another path or with another method is not recorded here and takes no queued
    // reply.
    if (request.method != "POST" || request.path != "/api/storage/getCredential")
        return { 404, {}, "no such endpoint", 0 };

    Seen seen;
    seen.request = request;
    const std::optional<QByteArray> key
        = TestCrypto::RsaKeyPair::shared().decrypt(QByteArray::fromBase64(request.header("x-encrypt-key")));
    // The request key must have the 32 bytes of an AES-256 key; its first 16 bytes serve as the IV
    // both for the body and for the answer.
    seen.keyDecrypted = key && key->size() == 32;
    const QByteArray expectedSignature
        = TestCrypto::md5(request.body + request.header("x-timestamp") + request.header("x-nonce")).toHex();
    seen.signatureValid = request.header("x-signature") == expectedSignature;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (seen.keyDecrypted) {
        const QByteArray ciphertext = QByteArray::fromBase64(body.value("encryptData").toString().toLatin1());
        seen.plaintext = TestCrypto::aesCbc(false, ciphertext, *key, key->left(16)).value_or(QByteArray());
    }

    Reply reply;
    QByteArray credential;
    {
        // Recording and taking a reply come before the checks below, so a request that ends in 400
        // still counts and still uses up its queued reply.
        std::lock_guard lock(mutex_);
        seen_.append(seen);
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.pop_front();
        }
        credential = reply.credentialJson.isEmpty() ? credential_ : reply.credentialJson;
    }
    // A raw body needs no request key, so it goes out even when the request could not be read.
    if (!reply.rawBody.isNull())
        return { reply.status, { { "Content-Type", "application/json" } }, reply.rawBody, 0 };
    // A request the service cannot read gets its error envelope.
    if (!seen.keyDecrypted || !seen.signatureValid || seen.plaintext.isEmpty()
        || request.header("x-encrypt-version") != "qelev2")
        return envelope(400, 40001, {});
    if (reply.omitData)
        return envelope(reply.status, reply.code, {});
    const QByteArray data = TestCrypto::aesCbc(true, credential, *key, key->left(16)).value_or(QByteArray()).toBase64();
    return envelope(reply.status, reply.code, data);
}

} // namespace qel::test
