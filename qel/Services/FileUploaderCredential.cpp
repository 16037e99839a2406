/*
 * Gets the temporary storage credential that the uploader keeps in credentialConfig_, and renews
 * it when it is absent, no longer fresh or a refresh is forced. A renewal encrypts and signs a
 * small JSON request, posts it through network_, then checks, decrypts and decodes the reply into
 * an OBSConfig. The AES key made for a request travels with the finished handler, because the
 * reply is decrypted with that same key. A failure at any step gives nullopt, and the credential
 * held before then stays in place.
 */
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Json.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/DecryptionUtil.h"
#include "qel/Services/Digest.h"
#include "qel/Services/FileUploader.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUuid>

namespace qel {

namespace {

// In JSON "\/" and "/" mean the same character, but the signature covers the bytes, so the choice
// has to be fixed in one place. "a/b=" becomes "a\/b=".
QByteArray escapedSlashes(const QString& base64)
{
    return base64.toLatin1().replace("/", "\\/");
}

// The exact body bytes: {"encryptData":"<value with every / written as \/>"}.
QByteArray credentialBody(const QString& encryptData)
{
    // The value is Base64, so nothing in it besides the slashes could need escaping and the text
    // can be joined by hand.
    return QByteArrayLiteral("{\"encryptData\":\"") + escapedSlashes(encryptData) + QByteArrayLiteral("\"}");
}

// The first 16 characters of an upper-case version 4 UUID made from the random source.
std::optional<QString> makeNonce(const RandomSource& random)
{
    std::optional<QByteArray> bytes = random ? random(16) : std::nullopt;
    // The writes below index bytes 6 and 8, where a UUID holds its version and variant, and
    // fromRfc4122 gives a null UUID for any length but 16.
    if (!bytes || bytes->size() != 16)
        return std::nullopt;
    (*bytes)[6] = static_cast<char>((bytes->at(6) & 0x0F) | 0x40);
    (*bytes)[8] = static_cast<char>((bytes->at(8) & 0x3F) | 0x80);
    // The cut falls inside the third group: 8 digits, a hyphen, 4 digits, a hyphen and 2 digits
    // make 16 characters. The nonce therefore has the shape XXXXXXXX-XXXX-4X, with the version
    // digit always 4.
    return QUuid::fromRfc4122(*bytes).toString(QUuid::WithoutBraces).toUpper().left(16);
}

// An entry that is absent or is not a string gives "Unknown"; a number is not converted to text.
QString clientVersion()
{
    const QVariant version = Bundle::main().infoValue(QStringLiteral("CFBundleShortVersionString"));
    return version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("Unknown");
}

} // namespace

// The completion carries no result and also runs after a failed refresh, so only credentialConfig_
// tells whether a credential is there.
void FileUploader::updateAuthCredentialIfNeeded(bool force, std::function<void()> completion)
{
    if (!credentialConfig_) {
        Diagnostics::line(QStringLiteral("FileUploader.credentialConfig is nil"));
    } else if (force || !isFresh(credentialConfig_)) {
        Diagnostics::line(QStringLiteral("FileUploader.credentialConfig date is out"));
    } else {
        Diagnostics::line(QStringLiteral("FileUploader.updateAuthCredentialIfNeeded, 不需要刷新桶Credential"));
        // The fresh case also answers through the main queue, so the completion takes the same
        // route whether or not a request was needed.
        MainQueue::async(this, [completion] {
            if (completion)
                completion();
        });
        return;
    }
    QPointer<FileUploader> self(this);
    requestStorageCredential(QStringLiteral("userFile"), [self, completion](const std::optional<OBSConfig>& config) {
        MainQueue::async(self, [self, config, completion] {
            if (config) {
                // Stored before the completion runs, so the completion already finds the new
                // credential.
                self->credentialConfig_ = config;
                // The expiry is in Unix seconds and is only logged here. The fixed "+0000" holds
                // because the time is rendered in UTC: 0 gives "1970-01-01 00:00:00 +0000".
                const QDateTime expiry = QDateTime::fromSecsSinceEpoch(config->expiredAt, Qt::UTC);
                Diagnostics::line(QStringLiteral("Optional<FileUploader>.updateAuthCredentialIfNeeded, 过期时间: ")
                    + QLocale::c().toString(expiry, QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
            }
            if (completion)
                completion();
        });
    });
}

// AES encrypts the JSON, and RSA encrypts the AES key, which goes along in the X-Encrypt-Key
// header. The steps run in order and the first one that fails ends the method with nullopt, before
// anything is sent.
std::optional<FileUploader::CredentialRequest> FileUploader::makeCredentialRequest(const QString& policyId)
{
    const QByteArray plaintext = Json::OrderedObject().add(QStringLiteral("policyId"), policyId).toJson();
    const std::optional<QByteArray> aesKey = EncryptionUtil::generateAESKey(environment_.random);
    if (!aesKey) {
        Diagnostics::line(QStringLiteral("FileUploader.EncryptionUtil.generateAESKey.fail"));
        return std::nullopt;
    }
    // The IV is the start of the key, so it is not sent on its own. decryptStorageCredential
    // derives it the same way, and the two must change together.
    const QByteArray iv = aesKey->left(16);
    const std::optional<QByteArray> ciphertext = EncryptionUtil::aesEncrypt(plaintext, *aesKey, iv);
    if (!ciphertext) {
        Diagnostics::line(QStringLiteral("FileUploader.EncryptionUtil.aesEncrypt.fail"));
        return std::nullopt;
    }
    const QString encryptData = QString::fromLatin1(ciphertext->toBase64());

    const RSAPublicKey publicKey = EncryptionUtil::createPublicKey(environment_.rsaPublicKey);
    if (!publicKey) {
        Diagnostics::line(QStringLiteral("RSA 加密失败: 无法创建公钥"));
        Diagnostics::line(QStringLiteral("FileUploader.EncryptionUtil.rsaEncrypt.fail"));
        return std::nullopt;
    }
    const std::optional<QByteArray> encryptedKey = EncryptionUtil::rsaEncrypt(*aesKey, publicKey);
    if (!encryptedKey) {
        Diagnostics::line(QStringLiteral("RSA 加密失败: 加密过程出错"));
        Diagnostics::line(QStringLiteral("FileUploader.EncryptionUtil.rsaEncrypt.fail"));
        return std::nullopt;
    }

    if (!authDomain_)
        return std::nullopt;
    const QUrl url(*authDomain_ + QStringLiteral("/storage/getCredential"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;

    const std::optional<QString> nonce = makeNonce(environment_.random);
    if (!nonce) {
        Diagnostics::line(QStringLiteral("FileUploader.nonce.fail"));
        return std::nullopt;
    }
    // Read once and kept as text, because the header and the signature must carry the same digits.
    const QString timestamp = QString::number(now());

    CredentialRequest made;
    made.request.setUrl(url);
    // In milliseconds: the transfer is aborted when no bytes move for 60 seconds.
    made.request.setTransferTimeout(60000);
    made.request.setRawHeader("X-Client-Type", "MAC");
    made.request.setRawHeader("X-Client-Version", clientVersion().toUtf8());
    made.request.setRawHeader("Content-Type", "application/json");
    made.request.setRawHeader("X-Encrypt-Version", "qelev2");
    // The RSA result is raw bytes, so it is Base64 coded to fit into a header.
    made.request.setRawHeader("X-Encrypt-Key", encryptedKey->toBase64());
    made.request.setRawHeader("X-Nonce", nonce->toLatin1());
    made.request.setRawHeader("X-Timestamp", timestamp.toLatin1());
    made.request.setRawHeader("X-Signature", credentialSignature(encryptData, timestamp, *nonce).toLatin1());
    made.body = credentialBody(encryptData);
    made.aesKey = *aesKey;
    return made;
}

void FileUploader::requestStorageCredential(const QString& policyId, CredentialCompletion completion)
{
    std::optional<CredentialRequest> made = makeCredentialRequest(policyId);
    // With nothing to send, the completion is called before this method returns; otherwise it runs
    // later, from the finished handler.
    if (!made) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    QNetworkReply* reply = network_->post(made->request, made->body);
    const QByteArray aesKey = made->aesKey;
    // The uploader is the context object of the connection: if it is destroyed before the reply
    // finishes, the handler and its completion do not run.
    connect(reply, &QNetworkReply::finished, this, [this, reply, aesKey, completion] {
        // Deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        handleCredentialReply(reply, aesKey, completion);
    });
}

// Each path calls answer exactly once, so a new early return has to call it too or the caller
// waits forever.
void FileUploader::handleCredentialReply(
    QNetworkReply* reply, const QByteArray& aesKey, const CredentialCompletion& completion)
{
    auto answer = [&completion](const std::optional<OBSConfig>& config) {
        if (completion)
            completion(config);
    };
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means that no HTTP response came in, so the log names the transport
    // error if there is one.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            Diagnostics::line(QStringLiteral("Error: Network request failed: ") + reply->errorString());
        else
            Diagnostics::line(QStringLiteral("Error: Invalid HTTP response"));
        return answer(std::nullopt);
    }
    // Whatever the status, the envelope decides.
    Diagnostics::line(QStringLiteral("HTTP Status Code: ") + QString::number(status.toInt()));
    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        Diagnostics::line(QStringLiteral("Error: No data received"));
        return answer(std::nullopt);
    }
    QString error;
    const std::optional<OBSCredentialEncryptResponse> envelope = OBSCredentialEncryptResponse::decode(body, &error);
    if (!envelope) {
        Diagnostics::line(QStringLiteral("Error decoding JSON: ") + error);
        return answer(std::nullopt);
    }
    // A refusal by the service can come with HTTP status 200; a result code other than 0 or a
    // reply without data counts as no credential.
    if (envelope->code != 0 || !envelope->data)
        return answer(std::nullopt);
    answer(decryptStorageCredential(*envelope->data, aesKey));
}

std::optional<OBSConfig> FileUploader::decryptStorageCredential(const QString& data, const QByteArray& aesKey)
{
    const QByteArray encoded = data.toUtf8();
    auto ciphertext = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // The length test also refuses text whose padding was left out: "QUI=" has 4 bytes and passes,
    // "QUI" has 3 and fails.
    if (!ciphertext || encoded.size() % 4 != 0) {
        Diagnostics::line(QStringLiteral("FileUploader.DecryptionUtil.base64Decode.fail"));
        return std::nullopt;
    }
    const std::optional<QByteArray> plaintext = DecryptionUtil::aesDecrypt(*ciphertext, aesKey, aesKey.left(16));
    if (!plaintext) {
        Diagnostics::line(QStringLiteral("FileUploader.DecryptionUtil.aesDecrypt.fail"));
        return std::nullopt;
    }
    QString error;
    std::optional<OBSConfig> config = OBSConfig::decode(*plaintext, &error);
    if (!config)
        Diagnostics::line(QStringLiteral("FileUploader.JSONDecoder错误: ") + error);
    return config;
}

// Hex MD5 over body, timestamp and nonce, joined in that order without separators. The body comes
// from credentialBody, as the posted one does, so the escaped slashes are signed exactly as they
// are sent.
QString FileUploader::credentialSignature(const QString& encryptData, const QString& timestamp, const QString& nonce)
{
    const QByteArray text = credentialBody(encryptData) + timestamp.toUtf8() + nonce.toUtf8();
    return QString::fromLatin1(Digest::md5(text).toHex());
}

} // namespace qel
