#pragma once

#include "qel/Platform/Error.h"
#include "qel/Platform/SerialQueue.h"
#include "qel/Services/EncryptionUtil.h"
#include "qel/Services/OBSConfig.h"
#include "qel/Services/UploadTransport.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace qel {

// Puts local files and log texts into the service's object store, one signed PUT per
// object, with the temporary credential that the encrypted credential exchange hands out.
// Used on the main thread; every callback arrives there. A file is hashed on a worker
// thread and sent from disk by the upload transport, so a large one neither blocks the
// interface nor sits in memory. The credential exchange goes through Qt's network access.
class FileUploader : public QObject {
public:
    using OBSConfig = qel::OBSConfig;
    using OBSCredentialEncryptResponse = qel::OBSCredentialEncryptResponse;

    struct Environment {
        // The service's RSA public key (key text as EncryptionUtil::createPublicKey reads it).
        QString rsaPublicKey;
        RandomSource random = EncryptionUtil::systemRandomBytes;
        // Unix milliseconds.
        std::function<qint64()> nowMs;
        // The signed-in user's uid; an empty function or no value reads as "userID".
        std::function<std::optional<QString>()> storedUserId;
        // Where requests go instead of "https://<bucket>.<endPoint>" (tests); the object's
        // address and the signed "Host" stay those of the bucket.
        QString objectStoreBaseUrl;
    };

    // Speed text, remaining-time text, fraction completed (0 to 1).
    using Progress = std::function<void(const QString& speed, const QString& remaining, float fraction)>;
    using FileCompletion = std::function<void(
        const QString& filePath, const std::optional<Error>& error, const QString& address, bool success)>;
    using LogCompletion = std::function<void(const std::optional<Error>& error, const QString& address, bool success)>;
    using CredentialCompletion = std::function<void(const std::optional<OBSConfig>& credential)>;

    // One prepared credential request: the request with its eight headers, the body bytes
    // and the AES key that must decrypt the reply.
    struct CredentialRequest {
        QNetworkRequest request;
        QByteArray body;
        QByteArray aesKey;
    };

    explicit FileUploader(Environment environment, QObject* parent = nullptr);
    ~FileUploader() override;
    static FileUploader& shared();

    const std::optional<QString>& authDomain() const { return authDomain_; }
    void setAuthDomain(const std::optional<QString>& domain) { authDomain_ = domain; }
    const std::optional<OBSConfig>& credentialConfig() const { return credentialConfig_; }
    void setCredentialConfig(const std::optional<OBSConfig>& config) { credentialConfig_ = config; }

    // The credential exchange.
    void updateAuthCredentialIfNeeded(bool force, std::function<void()> completion);
    void requestStorageCredential(const QString& policyId, CredentialCompletion completion);
    std::optional<CredentialRequest> makeCredentialRequest(const QString& policyId);
    static std::optional<OBSConfig> decryptStorageCredential(const QString& data, const QByteArray& aesKey);
    static QString credentialSignature(const QString& encryptData, const QString& timestamp, const QString& nonce);

    // Uploads; callers pass retry count 0.
    void uploadFile(const QString& fileName, const QString& filePath, Progress progress, FileCompletion completion,
        int retryCount = 0);
    void uploadLog(const QString& fileName, const QByteArray& data, Progress progress, LogCompletion completion,
        int retryCount = 0);

    // Speed and remaining-time texts for one progress report.
    std::pair<QString, QString> calculateSpeedAndRemainingTime(qint64 bytesSent, qint64 bytesTotal);
    static QString formatSpeed(double bytesPerSecond);
    static QString formatRemainingTime(double seconds);

private:
    struct Outcome {
        std::optional<Error> transportError;
        std::optional<int> status;
        QByteArray body;
    };
    using OutcomeHandler = std::function<void(const Outcome&)>;
    // What one PUT carries: the log's bytes, or the file at a path, with both digests of it.
    struct Body {
        QByteArray bytes;
        QString filePath;
        QString contentMD5;
        QString sha256Hex;
    };

    void attemptFileUpload(const QString& fileName, const QString& filePath, const Progress& progress,
        const FileCompletion& completion, int retryCount, bool mayRenew);
    void attemptLogUpload(const QString& fileName, const QByteArray& data, const Progress& progress,
        const LogCompletion& completion, int retryCount);
    // Where the PUT goes; nothing when the object's address is not a valid URL.
    std::optional<QUrl> requestUrl(const OBSConfig& credential, const QString& objectKey) const;
    // Signs and sends one PUT of `body` under the (percent-encoded) object key.
    void sendObject(const QUrl& targetUrl, const OBSConfig& credential, const QString& objectKey,
        const QString& contentType, const Body& body, bool publicRead, const Progress& progress,
        OutcomeHandler finished);
    // The final error of an answered upload that no renewal applies to; nothing on 2xx.
    static std::optional<Error> outcomeError(const Outcome& outcome);
    void renewAfterRefusal(int status, std::function<void()> retry, std::function<void(const Error&)> fail);
    void handleCredentialReply(QNetworkReply* reply, const QByteArray& aesKey, const CredentialCompletion& completion);
    bool isFresh(const std::optional<OBSConfig>& credential) const;
    QString objectAddress(const OBSConfig& credential, const QString& objectKey) const;
    void resetTiming();
    qint64 now() const;

    Environment environment_;
    QNetworkAccessManager* network_;
    std::optional<QString> authDomain_;
    std::optional<OBSConfig> credentialConfig_;

    // Speed sampling, shared by every upload of the uploader; the transport reports progress
    // no more often than a sample can be taken.
    static constexpr int speedSampleMs = 500;
    std::mutex timingMutex_;
    std::optional<qint64> uploadStartTime_;
    std::optional<qint64> lastProgressUpdateTime_;
    qint64 lastUploadedBytes_ = 0;

    UploadTransport transport_;
    // Set when the uploader goes, so a file being hashed is left at its next chunk.
    std::shared_ptr<std::atomic<bool>> stopHashing_ = std::make_shared<std::atomic<bool>>(false);
    // Last member, so it is destroyed first: its thread has ended before the rest goes.
    SerialQueue hashQueue_ { QStringLiteral("qel.FileUploader.digests") };
};

} // namespace qel
