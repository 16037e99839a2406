/*
 * Uploads files and log bytes to object storage with one signed PUT per attempt. A file passes a
 * credential check, gets its key and address, is hashed on a worker queue and returns to the main
 * thread to be sent; a log goes from address to sending directly. Both meet in sendObject, whose
 * outcome returns to the attempt that began it: a first 401 or 403 renews the credential and tries
 * once more, and other outcomes go to the caller's completion. The credential and the speed
 * samples are shared by all uploads of one uploader.
 */
#include "qel/Services/FileUploader.h"

#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Platform/Utf8Text.h"
#include "qel/Services/Digest.h"
#include "qel/Services/ISO8601DateFormatter.h"
#include "qel/Services/ObjectStorageSigner.h"
#include "qel/Services/RFC1123DateFormatter.h"
#include "qel/Services/WUVUserTool.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

namespace qel {

namespace {

const QString kDomain = QStringLiteral("UploadError");
constexpr int kTimeoutMs = 60000;
// Digest::md5AndSha256 holds four buffers of this size, so hashing takes about 4 MiB whatever the
// file's length. It also looks at the stop flag once per chunk.
constexpr qint64 kHashChunkBytes = 1024 * 1024;

Error uploadError(int code, const QString& text)
{
    return Error(kDomain, code, text);
}

Error readFailure()
{
    return uploadError(404, QStringLiteral("文件读取失败"));
}

Error invalidAddress()
{
    return uploadError(400, QStringLiteral("无效的上传 URL"));
}

// A name that holds "/" or is a dot segment would move the object out of its folder.
bool isSafeSegment(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

// The folder follows the local path's extension, not the object's name: "/tmp/x.APK" goes under
// "apk/" whatever `fileName` says. Only the name is encoded, so the folder's slash stays a
// separator.
QString fileObjectKey(const QString& fileName, const QString& filePath)
{
    const bool apk = QFileInfo(filePath).suffix().compare(QLatin1String("apk"), Qt::CaseInsensitive) == 0;
    return (apk ? QStringLiteral("apk/") : QStringLiteral("file/")) + ObjectStorageSigner::encodeKeySegment(fileName);
}

} // namespace

FileUploader::FileUploader(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , network_(new QNetworkAccessManager(this))
{
    // now() calls this without a check, so it must be set before any upload starts.
    if (!environment_.nowMs)
        environment_.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

FileUploader::~FileUploader()
{
    // Runs before any member is destroyed, so a hash in progress can already be stopping when the
    // queue is torn down.
    stopHashing_->store(true);
}

FileUploader& FileUploader::shared()
{
    // Built on the first call and never deleted, so its destructor does not run at exit.
    static FileUploader* uploader = [] {
        Environment environment;
        environment.rsaPublicKey = QString::fromUtf8(BuildValues::rsaPublicKeyPem);
        // Looked up again at each log upload, so a change of the stored user takes effect without
        // rebuilding the uploader.
        environment.storedUserId = []() -> std::optional<QString> {
            const WUVUserTool& tool = WUVUserTool::shared();
            const std::optional<QJDomesticUser> user = tool.storageManager().loadEncrypted(WUVUserTool::userDataFile());
            return user ? std::optional<QString>(user->uid()) : std::nullopt;
        };
        return new FileUploader(std::move(environment));
    }();
    return *uploader;
}

qint64 FileUploader::now() const
{
    return environment_.nowMs();
}

// `expiredAt` is in Unix seconds and now() in milliseconds, and more than a minute must remain. An
// `expiredAt` of 1000 becomes 1,000,000 ms and is fresh only while now() is below 940,000.
bool FileUploader::isFresh(const std::optional<OBSConfig>& credential) const
{
    // In doubles: any "expiredAt" the service writes compares without overflow.
    return credential && static_cast<double>(credential->expiredAt) * 1000.0 > static_cast<double>(now() + 60 * 1000);
}

// The key goes in as it stands, so it must already be percent-encoded.
QString FileUploader::objectAddress(const OBSConfig& credential, const QString& objectKey) const
{
    return QStringLiteral("https://") + credential.bucket + QLatin1Char('.') + credential.endPoint + QLatin1Char('/')
        + objectKey;
}

void FileUploader::uploadFile(
    const QString& fileName, const QString& filePath, Progress progress, FileCompletion completion, int retryCount)
{
    attemptFileUpload(fileName, filePath, progress, completion, retryCount, true);
}

// Two separate limits keep this from looping: `mayRenew` allows one renewal for a credential that
// is missing or about to expire, and `retryCount` allows one after a refusal by the store. The
// retry after a refusal starts with `mayRenew` true again but a count of 1, so a second refusal is
// final.
void FileUploader::attemptFileUpload(const QString& fileName, const QString& filePath, const Progress& progress,
    const FileCompletion& completion, int retryCount, bool mayRenew)
{
    // Holds copies, since it may run long after this call has returned. On an error the address is
    // blanked, so callers never get the address of an object that was not stored.
    auto complete = [filePath, completion](const std::optional<Error>& error, const QString& address) {
        if (completion)
            completion(filePath, error, error ? QString() : address, !error);
    };
    resetTiming();
    // Opening is quick: a missing or unreadable file fails at once, as before any hashing.
    if (!QFile(filePath).open(QIODevice::ReadOnly))
        return complete(readFailure(), {});

    if (!isFresh(credentialConfig_)) {
        const Error noCredential = uploadError(401, QStringLiteral("获取上传凭证失败"));
        if (!mayRenew)
            return complete(noCredential, {});
        QPointer<FileUploader> self(this);
        // Only the presence of a credential is tested on return. The second attempt checks its
        // freshness again and, with `mayRenew` false, ends in the 401 error if it is still too
        // old.
        updateAuthCredentialIfNeeded(false, [=] {
            if (!self)
                return;
            if (!self->credentialConfig_)
                return complete(noCredential, {});
            self->attemptFileUpload(fileName, filePath, progress, completion, retryCount, false);
        });
        return;
    }

    if (!isSafeSegment(fileName))
        return complete(invalidAddress(), {});
    // A copy, because the member can be replaced or reset while the file is being hashed; address,
    // key and signature must all come from the same credential.
    const OBSConfig credential = *credentialConfig_;
    const QString key = fileObjectKey(fileName, filePath);
    const QString address = objectAddress(credential, key);
    const std::optional<QUrl> url = requestUrl(credential, key);
    if (!url)
        return complete(invalidAddress(), {});
    QPointer<FileUploader> self(this);
    auto finished = [=](const Outcome& outcome) {
        if (!self)
            return;
        // The whole attempt is repeated, hashing included, because the new credential may name
        // another bucket and the file may have changed meanwhile.
        if (outcome.status && (*outcome.status == 401 || *outcome.status == 403) && retryCount == 0) {
            self->renewAfterRefusal(
                *outcome.status,
                [=] { self->attemptFileUpload(fileName, filePath, progress, completion, retryCount + 1, true); },
                [=](const Error& error) { complete(error, {}); });
            return;
        }
        complete(outcomeError(outcome), address);
    };
    // Runs on the main thread after hashing, when the uploader may already be gone; in that case
    // the completion is not called.
    auto send = [=](const std::optional<Digest::Md5AndSha256>& digests) {
        if (!self)
            return;
        if (!digests)
            return complete(readFailure(), {});
        const Body body { .bytes = {},
            .filePath = filePath,
            .contentMD5 = QString::fromLatin1(digests->md5.toBase64()),
            .sha256Hex = QString::fromLatin1(digests->sha256.toHex()) };
        self->sendObject(
            *url, credential, key, ObjectStorageSigner::mimeType(filePath), body, true, progress, finished);
    };
    // The worker gets its own share of the flag, so it never has to reach through `this` from
    // another thread.
    const std::shared_ptr<std::atomic<bool>> stop = stopHashing_;
    // The continuation is moved, never copied, on to the main thread, so the callers'
    // callbacks are released there.
    hashQueue_.async([filePath, stop, send = std::move(send)]() mutable {
        if (stop->load())
            return;
        // Opened anew, as the earlier open was only a probe. If the file has vanished since,
        // `digests` stays empty and `send` reports a read failure.
        QFile file(filePath);
        std::optional<Digest::Md5AndSha256> digests;
        if (file.open(QIODevice::ReadOnly))
            digests = Digest::md5AndSha256(file, kHashChunkBytes, stop.get());
        if (!stop->load())
            MainQueue::async([send = std::move(send), digests] { send(digests); });
    });
}

void FileUploader::uploadLog(
    const QString& fileName, const QByteArray& data, Progress progress, LogCompletion completion, int retryCount)
{
    attemptLogUpload(fileName, data, progress, completion, retryCount);
}

// Unlike a file upload, this neither fetches a missing credential nor checks the age of the one it
// has. Without one it fails at once; with an expired one it still sends and relies on the store's
// 401 or 403 to start the renewal.
void FileUploader::attemptLogUpload(const QString& fileName, const QByteArray& data, const Progress& progress,
    const LogCompletion& completion, int retryCount)
{
    auto complete = [completion](const std::optional<Error>& error, const QString& address) {
        if (completion)
            completion(error, error ? QString() : address, !error);
    };
    resetTiming();
    if (!credentialConfig_) {
        Diagnostics::line(QStringLiteral("FileUploader.uploadLog fail, credential config is null"));
        return complete(uploadError(401, QStringLiteral("凭证配置为空，请先获取上传凭证")), {});
    }
    const std::optional<QString> storedUid = environment_.storedUserId ? environment_.storedUserId() : std::nullopt;
    const QString uid = storedUid.value_or(QStringLiteral("userID"));
    // Tested on the raw texts, before encoding, as both become path segments of the key. With uid
    // "42" the key starts "ios-client-log/42/Mac/".
    if (!isSafeSegment(uid) || !isSafeSegment(fileName))
        return complete(invalidAddress(), {});
    const OBSConfig credential = *credentialConfig_;
    const QString key = QStringLiteral("ios-client-log/") + ObjectStorageSigner::encodeKeySegment(uid)
        + QStringLiteral("/Mac/") + ObjectStorageSigner::encodeKeySegment(fileName);
    const QString address = objectAddress(credential, key);
    const std::optional<QUrl> url = requestUrl(credential, key);
    if (!url)
        return complete(invalidAddress(), {});
    QPointer<FileUploader> self(this);
    // Logs are read by the service, never fetched by address: they stay private.
    const Body body { .bytes = data,
        .filePath = {},
        .contentMD5 = ObjectStorageSigner::contentMD5(data),
        .sha256Hex = ObjectStorageSigner::sha256Hex(data) };
    sendObject(*url, credential, key, QStringLiteral("text/plain"), body, false, progress, [=](const Outcome& outcome) {
        if (!self)
            return;
        if (outcome.status && (*outcome.status == 401 || *outcome.status == 403) && retryCount == 0) {
            self->renewAfterRefusal(
                *outcome.status, [=] { self->attemptLogUpload(fileName, data, progress, completion, retryCount + 1); },
                [=](const Error& error) { complete(error, {}); });
            return;
        }
        complete(outcomeError(outcome), address);
    });
}

// Dropping the old credential first makes the later test meaningful: whatever is present after the
// exchange is new. Until then a log upload finds no credential and fails with 401. If renewal
// fails, the caller gets the store's original status, so a 403 stays a 403.
void FileUploader::renewAfterRefusal(int status, std::function<void()> retry, std::function<void(const Error&)> fail)
{
    credentialConfig_.reset();
    QPointer<FileUploader> self(this);
    updateAuthCredentialIfNeeded(true, [self, status, retry, fail] {
        if (!self)
            return;
        if (self->credentialConfig_)
            retry();
        else
            fail(uploadError(status, QStringLiteral("上传凭证已失效，刷新凭证失败")));
    });
}

// A transport error outranks any status that came with it, and a reply with neither becomes code
// -1. For other statuses the store's own text is appended when it is valid UTF-8: a 404 with body
// "gone" ends in "(HTTP 404): gone".
std::optional<Error> FileUploader::outcomeError(const Outcome& outcome)
{
    if (outcome.transportError)
        return outcome.transportError;
    if (!outcome.status)
        return uploadError(-1, QStringLiteral("无效的响应"));
    const int status = *outcome.status;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    const std::optional<QString> text = utf8Text(outcome.body);
    if (!text)
        return uploadError(status, QStringLiteral("上传失败"));
    return uploadError(status, QStringLiteral("上传失败 (HTTP %1): ").arg(status) + *text);
}

// The bucket address is validated even when a base URL replaces it, so a test run refuses the same
// addresses as a real one. Strict mode rejects a malformed URL instead of repairing it.
std::optional<QUrl> FileUploader::requestUrl(const OBSConfig& credential, const QString& objectKey) const
{
    const QUrl address(objectAddress(credential, objectKey), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    if (environment_.objectStoreBaseUrl.isEmpty())
        return address;
    const QUrl target(environment_.objectStoreBaseUrl + QLatin1Char('/') + objectKey, QUrl::StrictMode);
    return target.isValid() ? std::optional<QUrl>(target) : std::nullopt;
}

void FileUploader::sendObject(const QUrl& targetUrl, const OBSConfig& credential, const QString& objectKey,
    const QString& contentType, const Body& body, bool publicRead, const Progress& progress, OutcomeHandler finished)
{
    const QString& contentMD5 = body.contentMD5;
    // UTC, as both signature dates are formatted from this instant; taking it from now() lets an
    // injected clock fix the signature.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(now(), Qt::UTC);
    const HeaderList acl { { QStringLiteral("x-obs-acl"), QStringLiteral("public-read") } };
    // A credential without a token is signed the OBS V2 way, one with a token by Signature V4.
    // Only the V2 call is given the ACL header to sign, while the request itself carries it for
    // every public upload.
    const HeaderList headers = credential.token.isEmpty()
        ? ObjectStorageSigner::obsV2Headers(QStringLiteral("PUT"), objectKey, contentType, contentMD5,
            RFC1123DateFormatter::shared().string(instant), credential, publicRead ? acl : HeaderList())
        : ObjectStorageSigner::signV4Headers(QStringLiteral("PUT"), objectKey, contentType, contentMD5, body.sha256Hex,
            credential, ISO8601DateFormatter::shared().string(instant));
    // A file upload fills the path and leaves the bytes empty; a log upload does the reverse.
    UploadTransport::Request request {
        .url = targetUrl, .headers = {}, .filePath = body.filePath, .bytes = body.bytes
    };
    request.idleTimeout = std::chrono::milliseconds(kTimeoutMs);
    // A little over the sampling interval: a report the main thread takes late must not make
    // the next one too early for a sample of its own.
    request.progressInterval = std::chrono::milliseconds(speedSampleMs + 50);
    for (const auto& [name, value] : headers)
        request.headers.append({ name.toUtf8(), value.toUtf8() });
    // The store tells buckets apart by Host. Signature V4 signs it; OBS V2 names the bucket only
    // in its signature, so a request sent elsewhere (tests) must still carry the bucket's Host.
    const bool hasHost = std::any_of(headers.begin(), headers.end(),
        [](const auto& header) { return header.first.compare(QStringLiteral("Host"), Qt::CaseInsensitive) == 0; });
    if (!hasHost)
        request.headers.append(
            { QByteArrayLiteral("Host"), (credential.bucket + QLatin1Char('.') + credential.endPoint).toUtf8() });
    if (publicRead)
        request.headers.append({ QByteArrayLiteral("x-obs-acl"), QByteArrayLiteral("public-read") });

    QPointer<FileUploader> self(this);
    // A total of zero or less gives no fraction and would divide by zero, so such reports are
    // skipped. Otherwise 512 of 2048 bytes is reported as 0.25. The speed is worked out even
    // without a callback, which keeps the samples current.
    auto reportProgress = [self, progress](qint64 sent, qint64 total) {
        if (!self || total <= 0)
            return;
        const auto [speed, remaining] = self->calculateSpeedAndRemainingTime(sent, total);
        if (progress)
            progress(speed, remaining, static_cast<float>(static_cast<double>(sent) / static_cast<double>(total)));
    };
    transport_.put(std::move(request), std::move(reportProgress),
        [self, finished = std::move(finished)](const UploadTransport::Response& response) {
            if (!self)
                return;
            self->resetTiming();
            Outcome outcome;
            // Leaves the status unset, so an unreadable file ends as a read failure and can't be
            // mistaken for a refusal that needs a new credential.
            if (response.bodyUnreadable)
                outcome.transportError = readFailure();
            else
                outcome = { response.transportError, response.status, response.body };
            finished(outcome);
        });
}

// Clears the three values under one lock, so no sample pairs a new start time with an older byte
// count. Runs at the start of each attempt and again when the transport answers.
void FileUploader::resetTiming()
{
    std::lock_guard lock(timingMutex_);
    uploadStartTime_.reset();
    lastProgressUpdateTime_.reset();
    lastUploadedBytes_ = 0;
}

} // namespace qel
