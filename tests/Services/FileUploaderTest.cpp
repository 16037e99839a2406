/*
 * Runs FileUploader against a fake object store and a fake credential service on the loopback, and
 * checks stored objects, addresses, errors, retries and progress. The fixture gives the uploader
 * one accepted credential while the service issues another, so the key in a request shows whether
 * a renewal took place. Its upload helpers start an upload, wait for the completion and return
 * everything the callbacks saw as one record. The tests then compare that record with the counters
 * and objects of the fakes. Servers have to outlive the uploader connected to them.
 */
#include "qel/Services/FileUploader.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/Digest.h"
#include "tests/support/CredentialServiceFake.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/S3Fake.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using qel::Diagnostics;
using qel::FileUploader;
using qel::test::CredentialServiceFake;
using qel::test::S3Fake;
using qel::test::waitUntil;

namespace {

const QString kBucket = QStringLiteral("qel-files");
const QString kEndpoint = QStringLiteral("obs.cn-north-4.example.com");
const QString kBucketAddress = QStringLiteral("https://qel-files.obs.cn-north-4.example.com/");

// Credentials are dated by the real clock, as most tests here give the uploader no clock of its
// own.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// One upload as its callbacks saw it.
struct Outcome {
    // A count rather than a flag, so that a completion delivered twice is noticed.
    int completions = 0;
    bool completedBeforeReturn = false;
    // Starts true and is and-ed by each callback, so a single call on another thread clears it for
    // good.
    bool onMainThread = true;
    std::optional<qel::Error> error;
    QString address;
    bool success = false;
    QString filePath;
    QList<float> fractions;
    QStringList speeds;
    QStringList remaining;
    // Set when a progress report arrives after the completion, which callers must never see.
    bool progressAfterCompletion = false;
};

class FileUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store accepts three credentials: the one held at the start, the one the service
        // issues, and a pair without a token. Allowing AK-2 beforehand is what lets an upload
        // succeed after a renewal.
        store.allow({ "AK-1", "SK-1", "TOKEN-1" });
        store.allow({ "AK-2", "SK-2", "TOKEN-2" });
        store.allow({ "AK-PLAIN", "SK-PLAIN", "" });
        service.setCredential(CredentialServiceFake::credentialJson(
            { .ak = "AK-2", .sk = "SK-2", .token = "TOKEN-2", .expiredAt = nowSeconds() + 3600 }));
        uploader = makeUploader(nullptr);
        uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));
    }

    std::unique_ptr<FileUploader> makeUploader(std::function<qint64()> clock)
    {
        FileUploader::Environment environment;
        environment.rsaPublicKey = qel::test::TestCrypto::RsaKeyPair::shared().publicKeyBase64();
        environment.objectStoreBaseUrl = store.baseUrl();
        // Reads the member at the time of the call, so a test can change `storedUid` between
        // uploads without building a new uploader.
        environment.storedUserId = [this] { return storedUid; };
        environment.nowMs = std::move(clock);
        auto made = std::make_unique<FileUploader>(std::move(environment));
        made->setAuthDomain(service.apiBaseUrl());
        return made;
    }

    // An uploader whose PUTs go to `baseUrl`, holding a fresh credential.
    void uploadTo(const QString& baseUrl)
    {
        // No auth domain is set, so this uploader cannot obtain another credential; the hour left
        // on the one below keeps it from needing to.
        FileUploader::Environment environment;
        environment.objectStoreBaseUrl = baseUrl;
        uploader = std::make_unique<FileUploader>(environment);
        uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));
    }

    static qel::OBSConfig credential(const QString& ak, const QString& sk, const QString& token, qint64 expiredAt)
    {
        qel::OBSConfig config;
        config.ak = ak;
        config.sk = sk;
        config.token = token;
        config.bucket = kBucket;
        config.endPoint = kEndpoint;
        config.validSecond = 3600;
        config.expiredAt = expiredAt;
        return config;
    }

    // Writes into the temporary home, so the uploaded files vanish with the fixture. The full path
    // is returned because completions report it back.
    QString writeLocal(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.filePath("Documents/" + name);
        EXPECT_TRUE(qel::test::writeFile(path, bytes));
        return path;
    }

    // The record is shared with the callbacks, since they may run after the helper that started
    // the upload has handed over control. The caller gets the same record and adds the completion
    // to it.
    std::shared_ptr<Outcome> observe(FileUploader::Progress* progress)
    {
        auto outcome = std::make_shared<Outcome>();
        *progress = [outcome](const QString& speed, const QString& remaining, float fraction) {
            outcome->onMainThread &= qel::MainQueue::isMainThread();
            // Looks at the completion count at the moment of the report, which is how a late
            // report is told from an ordinary one.
            outcome->progressAfterCompletion |= outcome->completions > 0;
            outcome->speeds.append(speed);
            outcome->remaining.append(remaining);
            outcome->fractions.append(fraction);
        };
        return outcome;
    }

    // The part of a completion that file and log uploads have in common; the file path is recorded
    // by the caller, as log completions do not have one.
    static void finish(const std::shared_ptr<Outcome>& outcome, const std::optional<qel::Error>& error,
        const QString& address, bool success)
    {
        ++outcome->completions;
        outcome->onMainThread &= qel::MainQueue::isMainThread();
        outcome->error = error;
        outcome->address = address;
        outcome->success = success;
    }

    Outcome uploadFile(const QString& fileName, const QString& path)
    {
        FileUploader::Progress progress;
        auto outcome = observe(&progress);
        // Stays false while the call below is still running, so a completion that finds it false
        // was made synchronously. Failures found before any work starts are expected to come that
        // way, successes are not.
        bool returned = false;
        uploader->uploadFile(
            fileName, path, progress,
            [outcome, &returned](
                const QString& filePath, const std::optional<qel::Error>& error, const QString& address, bool success) {
                outcome->completedBeforeReturn = !returned;
                outcome->filePath = filePath;
                finish(outcome, error, address, success);
            },
            0);
        returned = true;
        // Returns at once if the completion already ran inside the call. Otherwise the wait lets
        // the main thread handle the queued callbacks.
        EXPECT_TRUE(waitUntil([&] { return outcome->completions > 0; }, 8000));
        qel::test::spin(30); // a second completion would show here
        return *outcome;
    }

    // Works as uploadFile does, but the bytes come from memory and the completion carries no path,
    // so `filePath` stays empty in the record.
    Outcome uploadLog(const QString& fileName, const QByteArray& data)
    {
        FileUploader::Progress progress;
        auto outcome = observe(&progress);
        bool returned = false;
        uploader->uploadLog(
            fileName, data, progress,
            [outcome, &returned](const std::optional<qel::Error>& error, const QString& address, bool success) {
                outcome->completedBeforeReturn = !returned;
                finish(outcome, error, address, success);
            },
            0);
        returned = true;
        EXPECT_TRUE(waitUntil([&] { return outcome->completions > 0; }, 8000));
        qel::test::spin(30);
        return *outcome;
    }

    // Covers errors the uploader words itself; transport errors have another domain and are
    // checked separately. It returns void because ASSERT_TRUE needs that, and a failed assertion
    // leaves this helper, not the calling test.
    static void expectError(const Outcome& outcome, int code, const QString& text)
    {
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.address.isEmpty());
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, "UploadError");
        EXPECT_EQ(outcome.error->code, code);
        EXPECT_EQ(outcome.error->localizedDescription(), text);
    }

    qel::test::TemporaryHome home;
    S3Fake store { kBucket, kEndpoint, "cn-north-4" };
    CredentialServiceFake service;
    std::optional<QString> storedUid;
    // Declared last so that it is destroyed first, while the store, the service and the
    // `storedUid` it refers to still exist.
    std::unique_ptr<FileUploader> uploader;
};

TEST_F(FileUploaderTest, UploadsFilesUnderTheirFolderWithTheirTypeSignedWithSignatureV4)
{
    // The key is the object's name in the store, the address its percent-encoded form. In "报告
    // $1.txt" the two Chinese characters become three escapes each, the space %20 and the dollar
    // sign %24. The folder follows the extension whatever its case, so game.APK goes under apk,
    // and a name without an extension is sent as plain bytes.
    const struct {
        QString name;
        QString key;
        QString addressKey;
        QByteArray type;
    } cases[] = {
        { "report.txt", "file/report.txt", "file/report.txt", "text/plain" },
        { "game.APK", "apk/game.APK", "apk/game.APK", "application/vnd.android.package-archive" },
        { "README", "file/README", "file/README", "application/octet-stream" },
        { "报告 $1.txt", "file/报告 $1.txt", "file/%E6%8A%A5%E5%91%8A%20%241.txt", "text/plain" },
    };
    for (const auto& entry : cases) {
        const QByteArray bytes = "contents of " + entry.name.toUtf8();
        const QString path = writeLocal(entry.name, bytes);
        const Outcome outcome = uploadFile(entry.name, path);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.completedBeforeReturn);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_TRUE(outcome.success) << entry.name.toStdString() << " "
                                     << (outcome.error ? outcome.error->localizedDescription().toStdString() : "")
                                     << store.refusals().join(",").toStdString();
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.filePath, path);
        EXPECT_EQ(outcome.address, kBucketAddress + entry.addressKey);
        // Looked up by the unencoded key, which shows that the encoding in the address does not
        // end up in the stored name.
        const std::optional<S3Fake::StoredObject> stored = store.object(entry.key);
        ASSERT_TRUE(stored) << entry.key.toStdString() << " in " << store.keys().join(",").toStdString();
        EXPECT_EQ(stored->body, bytes);
        EXPECT_EQ(stored->contentType, entry.type);
        // Cloud phones fetch uploaded files by address.
        EXPECT_EQ(stored->acl, "public-read");
        ASSERT_FALSE(outcome.fractions.isEmpty());
        EXPECT_FLOAT_EQ(outcome.fractions.last(), 1.0f);
    }
    // An upload that got through on a second attempt would leave a refusal here, so this also
    // proves that the first signature was accepted.
    EXPECT_TRUE(store.refusals().isEmpty());
    EXPECT_EQ(service.requestCount(), 0);
}

// A credential with an empty token selects the other signing scheme, recognised by an
// Authorization value that starts with OBS and the access key. The store takes that pair without a
// token.
TEST_F(FileUploaderTest, APlainKeyPairSignsWithObsV2)
{
    uploader->setCredentialConfig(credential("AK-PLAIN", "SK-PLAIN", "", nowSeconds() + 3600));
    const Outcome outcome = uploadFile("photo.jpg", writeLocal("photo.jpg", "jpeg bytes"));
    EXPECT_TRUE(outcome.success) << store.refusals().join(",").toStdString();
    ASSERT_TRUE(store.object("file/photo.jpg"));
    EXPECT_EQ(store.object("file/photo.jpg")->contentType, "image/jpeg");
    EXPECT_TRUE(store.requests().first().header("authorization").startsWith("OBS AK-PLAIN:"));
    // Taken at the first attempt: no refusal, no renewed credential.
    EXPECT_TRUE(store.refusals().isEmpty()) << store.refusals().join(",").toStdString();
    EXPECT_EQ(store.putCount(), 1);
    EXPECT_EQ(service.requestCount(), 0);
}

// The file is checked before the credential: none is held here, yet the error is 404 for the file
// and not 401 for the credential. As no work has started, the completion runs inside the call.
TEST_F(FileUploaderTest, UnreadableFileFailsAtOnceWithoutAskingForACredential)
{
    uploader->setCredentialConfig(std::nullopt);
    const Outcome outcome = uploadFile("missing.txt", home.filePath("Documents/missing.txt"));
    expectError(outcome, 404, "文件读取失败");
    EXPECT_TRUE(outcome.completedBeforeReturn);
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_EQ(store.putCount(), 0);
}

TEST_F(FileUploaderTest, ACredentialNearItsExpiryIsRenewedOnceBeforeTheUpload)
{
    // Thirty seconds is inside the last minute, so the first entry renews. The last entry gets a
    // renewed credential that is just as short-lived; the upload then ends with 401 instead of
    // asking again, which keeps a service with short lifetimes from causing an endless loop.
    const struct {
        const char* name;
        std::optional<qel::OBSConfig> held;
        CredentialServiceFake::Reply reply;
        bool succeeds;
    } cases[] = {
        { "expires in 30 s", credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 30), {}, true },
        { "none held, renewal refused", std::nullopt, { .code = 1 }, false },
        { "renewed one expires in 30 s too", std::nullopt,
            { .credentialJson = CredentialServiceFake::credentialJson(
                  { .ak = "AK-2", .sk = "SK-2", .token = "TOKEN-2", .expiredAt = nowSeconds() + 30 }) },
            false },
    };
    int requests = 0;
    for (const auto& entry : cases) {
        uploader->setCredentialConfig(entry.held);
        service.enqueue(entry.reply);
        // The store counts over all entries, so a failed entry is judged by the difference and not
        // by zero.
        const int putsBefore = store.putCount();
        const Outcome outcome = uploadFile("a.txt", writeLocal("a.txt", "a"));
        EXPECT_EQ(service.requestCount(), ++requests) << entry.name;
        if (entry.succeeds) {
            EXPECT_TRUE(outcome.success) << entry.name;
            // AK-2 is known to the service alone, so its presence proves that the upload was
            // signed with the renewed credential and not the old one.
            EXPECT_TRUE(store.requests().last().header("authorization").contains("Credential=AK-2/")) << entry.name;
        } else {
            expectError(outcome, 401, "获取上传凭证失败");
            EXPECT_EQ(store.putCount(), putsBefore) << entry.name;
        }
    }
}

TEST_F(FileUploaderTest, ARefusedCredentialIsRenewedOnceAndTheUploadTriedAgain)
{
    // A 401 or 403 leads to one renewal and one more PUT, hence two PUTs. If the second is refused
    // too, its own text is reported, "denied again" and not "denied". If the renewal fails, there
    // is no second PUT and the error speaks of the credential.
    const struct {
        const char* name;
        std::function<void(S3Fake&, CredentialServiceFake&)> arrange;
        int puts;
        std::optional<std::pair<int, QString>> error;
    } cases[] = {
        { "403 for a revoked key", [](S3Fake& s, CredentialServiceFake&) { s.revoke("AK-1"); }, 2, std::nullopt },
        { "401", [](S3Fake& s, CredentialServiceFake&) { s.failNext(401, "expired"); }, 2, std::nullopt },
        { "refused twice",
            [](S3Fake& s, CredentialServiceFake&) {
                s.failNext(403, "denied");
                s.failNext(403, "denied again");
            },
            2, std::pair<int, QString> { 403, "上传失败 (HTTP 403): denied again" } },
        { "renewal fails",
            [](S3Fake& s, CredentialServiceFake& c) {
                s.failNext(401, "expired");
                c.enqueue({ .code = 1 });
            },
            1, std::pair<int, QString> { 401, "上传凭证已失效，刷新凭证失败" } },
    };
    for (const auto& entry : cases) {
        // Each entry gets its own servers, because a revoked key, a queued failure or a count left
        // by one entry would change the next.
        S3Fake fresh { kBucket, kEndpoint, "cn-north-4" };
        fresh.allow({ "AK-1", "SK-1", "TOKEN-1" });
        fresh.allow({ "AK-2", "SK-2", "TOKEN-2" });
        CredentialServiceFake freshService;
        freshService.setCredential(CredentialServiceFake::credentialJson(
            { .ak = "AK-2", .sk = "SK-2", .token = "TOKEN-2", .expiredAt = nowSeconds() + 3600 }));
        entry.arrange(fresh, freshService);
        FileUploader::Environment environment;
        environment.rsaPublicKey = qel::test::TestCrypto::RsaKeyPair::shared().publicKeyBase64();
        environment.objectStoreBaseUrl = fresh.baseUrl();
        uploader = std::make_unique<FileUploader>(environment);
        uploader->setAuthDomain(freshService.apiBaseUrl());
        uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));

        const Outcome outcome = uploadFile("a.txt", writeLocal("a.txt", "a"));
        EXPECT_EQ(fresh.putCount(), entry.puts) << entry.name;
        // One renewal in every entry, also where the second PUT is refused: the retry is not
        // repeated.
        EXPECT_EQ(freshService.requestCount(), 1) << entry.name;
        if (entry.error) {
            expectError(outcome, entry.error->first, entry.error->second);
        } else {
            EXPECT_EQ(outcome.completions, 1) << entry.name;
            EXPECT_TRUE(outcome.success) << entry.name;
            EXPECT_TRUE(fresh.object("file/a.txt")) << entry.name;
        }
        // Close the uploader's connections before its servers go.
        uploader.reset();
    }
}

TEST_F(FileUploaderTest, OtherStatusesEndTheUploadWithTheirText)
{
    // The status becomes the error code, and the body is appended to the text. An empty body
    // leaves the prefix with nothing after it, while bytes that are not UTF-8 give the short text
    // without a status.
    const struct {
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        { 500, "InternalError: try later", "上传失败 (HTTP 500): InternalError: try later" },
        { 500, "", "上传失败 (HTTP 500): " },
        { 500, QByteArray("\xff\xfe", 2), "上传失败" },
        { 404, "NoSuchBucket", "上传失败 (HTTP 404): NoSuchBucket" },
    };
    for (const auto& entry : cases) {
        store.failNext(entry.status, entry.body);
        const int putsBefore = store.putCount();
        expectError(uploadFile("a.txt", writeLocal("a.txt", "a")), entry.status, entry.text);
        // Exactly one PUT per entry: statuses other than 401 and 403 are neither retried nor taken
        // as a sign of a bad credential.
        EXPECT_EQ(store.putCount(), putsBefore + 1);
    }
    EXPECT_EQ(service.requestCount(), 0);
}

// Nothing is expected to listen on this port, so the connection fails before any HTTP status
// exists. Such an error keeps its own domain, which lets callers tell it from a refusal by the
// store.
TEST_F(FileUploaderTest, TransportErrorsArePassedOnAsTheyCome)
{
    FileUploader::Environment environment;
    environment.objectStoreBaseUrl = "http://127.0.0.1:1";
    uploader = std::make_unique<FileUploader>(environment);
    uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));
    const Outcome outcome = uploadFile("a.txt", writeLocal("a.txt", "a"));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->domain, "UploadError");
}

TEST_F(FileUploaderTest, LogsGoUnderTheUsersFolderPrivatelyWithTheHeldCredential)
{
    // Without a stored user id the folder is the literal text userID. The key is the same as the
    // address path here, since nothing in it needs encoding.
    const struct {
        std::optional<QString> uid;
        QString key;
    } cases[] = {
        { std::nullopt, "ios-client-log/userID/Mac/web-2026-12-19.log" },
        { "u-42", "ios-client-log/u-42/Mac/web-2026-12-19.log" },
    };
    // Near its expiry, yet a log upload signs with it as it is.
    uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 30));
    for (const auto& entry : cases) {
        storedUid = entry.uid;
        const Outcome outcome = uploadLog("web-2026-12-19.log", "20261219T140742Z line\n");
        EXPECT_TRUE(outcome.success) << store.refusals().join(",").toStdString();
        EXPECT_FALSE(outcome.completedBeforeReturn);
        EXPECT_EQ(outcome.address, kBucketAddress + entry.key);
        const std::optional<S3Fake::StoredObject> stored = store.object(entry.key);
        ASSERT_TRUE(stored) << store.keys().join(",").toStdString();
        EXPECT_EQ(stored->contentType, "text/plain");
        // No access setting is sent for a log, whereas uploaded files are marked public-read.
        EXPECT_EQ(stored->acl, "");
    }
    // The thirty seconds left would make a file upload renew first; a log upload does not.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(FileUploaderTest, LogUploadFailuresBeforeSending)
{
    // A log upload never fetches a first credential: with none held it fails inside the call.
    uploader->setCredentialConfig(std::nullopt);
    Diagnostics::Capture capture;
    Outcome outcome = uploadLog("web.log", "x");
    expectError(outcome, 401, "凭证配置为空，请先获取上传凭证");
    EXPECT_TRUE(outcome.completedBeforeReturn);
    EXPECT_TRUE(capture.contains("FileUploader.uploadLog fail, credential config is null"));

    // A user id or file name that would leave its folder is not a valid object address.
    uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));
    // Each entry has a part that would change the folder: a parent reference, or a slash that adds
    // a level, as in victim/Mac. They are refused before anything is sent, so the completion runs
    // inside the call.
    const struct {
        QString uid;
        QString fileName;
    } cases[] = { { "..", "web.log" }, { "../other", "web.log" }, { "victim/Mac", "web.log" }, { "u-1", ".." } };
    for (const auto& entry : cases) {
        storedUid = entry.uid;
        outcome = uploadLog(entry.fileName, "x");
        expectError(outcome, 400, "无效的上传 URL");
        EXPECT_TRUE(outcome.completedBeforeReturn);
    }
    // The local file is readable, so the error can only come from the name meant for the store.
    const Outcome file = uploadFile("../a.txt", writeLocal("a.txt", "a"));
    expectError(file, 400, "无效的上传 URL");
    // A bucket that makes no host name.
    qel::OBSConfig badBucket = credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600);
    badBucket.bucket = "no such bucket";
    uploader->setCredentialConfig(badBucket);
    expectError(uploadFile("a.txt", writeLocal("a.txt", "a")), 400, "无效的上传 URL");
    EXPECT_EQ(store.putCount(), 0);
}

// A log upload skips the expiry check but not the answer to a refusal: the revoked AK-1 is turned
// down, one renewal brings AK-2, and the second PUT goes through. The uploader keeps AK-2 for
// later uploads.
TEST_F(FileUploaderTest, ARefusedLogUploadIsRenewedOnce)
{
    store.revoke("AK-1");
    const Outcome outcome = uploadLog("web.log", "x");
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(store.putCount(), 2);
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(uploader->credentialConfig()->ak, "AK-2");
}

TEST_F(FileUploaderTest, ALargeFileReportsProgressWithSpeedAndRemainingTime)
{
    // Each reading of the clock moves it on by 600 ms, so every report after the first
    // is a new sample however fast the loopback is.
    auto clock = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    // Starts from real time because the credential's expiry is judged by this clock as well. Each
    // reading uses up 0.6 of the 3600 seconds, so several thousand readings pass before the
    // credential comes near its end.
    uploader = makeUploader([clock] { return *clock += 600; });
    uploader->setCredentialConfig(credential("AK-1", "SK-1", "TOKEN-1", nowSeconds() + 3600));
    QByteArray bytes(24 * 1024 * 1024, '\0');
    // Puts a changing byte at the start of each 4 KB, so that pieces lost or swapped in transit
    // would show when the stored body is compared.
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>(i / 4096);
    const Outcome outcome = uploadFile("big.zip", writeLocal("big.zip", bytes));

    EXPECT_TRUE(outcome.success) << store.refusals().join(",").toStdString();
    ASSERT_TRUE(store.object("file/big.zip"));
    EXPECT_EQ(store.object("file/big.zip")->body, bytes);
    EXPECT_GE(outcome.fractions.size(), 2);
    EXPECT_TRUE(std::is_sorted(outcome.fractions.begin(), outcome.fractions.end()));
    EXPECT_FLOAT_EQ(outcome.fractions.last(), 1.0f);
    EXPECT_FALSE(outcome.progressAfterCompletion);
    EXPECT_TRUE(outcome.onMainThread);
    // The first report has no earlier sample to measure from, so both texts say that the value is
    // still being worked out.
    EXPECT_EQ(outcome.speeds.first(), "计算中...");
    EXPECT_EQ(outcome.remaining.first(), "计算中...");
    // Matches texts such as "0 B/s" and "1.50 KB/s". One match is enough, since the exact speed
    // depends on how the data was split.
    const QRegularExpression speed("^\\d+(\\.\\d\\d)? (B|KB|MB|GB)/s$");
    EXPECT_FALSE(outcome.speeds.filter(speed).isEmpty()) << outcome.speeds.join(" | ").toStdString();
}

// A large file with a marked byte every 4 MB and holes between, quick to write.
QByteArray writeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the full length without writing the data; the parts never written read back as zeros.
    EXPECT_TRUE(file.resize(size));
    for (qint64 at = 0; at < size; at += 4 * 1024 * 1024) {
        file.seek(at);
        // A 48 MB file gets twelve marks, A to L, each in its own place, so a block sent twice or
        // out of order changes the content.
        file.putChar(static_cast<char>('A' + at / (4 * 1024 * 1024)));
    }
    file.close();
    file.open(QIODevice::ReadOnly);
    // Returns what is really on disk, read through a new opening, for comparison with the stored
    // object.
    return file.readAll();
}

TEST_F(FileUploaderTest, ALargeFileIsHashedOffTheMainThreadAndSentFromDisk)
{
    const QString path = home.filePath("Documents/game.apk");
    qel::test::writeFile(path, "");
    const QByteArray bytes = writeSparse(path, 48LL * 1024 * 1024);
    // What hashing this file takes here and now; the interface may never stall for half of it.
    QElapsedTimer hashing;
    hashing.start();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(qel::Digest::md5AndSha256(file, 1024 * 1024));
    // The baseline is measured on the same machine and file, so the limit below adapts to slow and
    // fast machines. If hashing takes 200 ms, the main thread may not be held for 100 ms or
    // longer.
    const qint64 hashMs = hashing.elapsed();

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    // The timer fires on the main thread's event loop, so the time between two ticks shows how
    // long that thread was busy with something else.
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start();
    const Outcome outcome = uploadFile("game.apk", path);
    ticker.stop();
    // Counts the stretch after the last tick too; a stall right at the end would otherwise go
    // unseen.
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);

    EXPECT_TRUE(outcome.success) << store.refusals().join(",").toStdString();
    EXPECT_FALSE(outcome.completedBeforeReturn);
    EXPECT_LT(longestGap * 2, hashMs) << "hashing " << hashMs << " ms";
    const std::optional<S3Fake::StoredObject> stored = store.object("apk/game.apk");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, bytes);
    EXPECT_TRUE(store.refusals().isEmpty());
    ASSERT_FALSE(outcome.fractions.isEmpty());
    EXPECT_FLOAT_EQ(outcome.fractions.last(), 1.0f);
}

TEST_F(FileUploaderTest, AnUploaderDestroyedWhileHashingNeverCallsBack)
{
    const QString path = home.filePath("Documents/game.apk");
    qel::test::writeFile(path, "");
    writeSparse(path, 48LL * 1024 * 1024);
    bool called = false;
    uploader->uploadFile(
        "game.apk", path, [&](const QString&, const QString&, float) { called = true; },
        [&](const QString&, const std::optional<qel::Error>&, const QString&, bool) { called = true; });
    // Destroys the uploader straight after the start, while the 48 MB are still to be hashed. The
    // spin that follows gives any callback already queued the chance to arrive, and both callbacks
    // would set the flag.
    uploader.reset();
    qel::test::spin(300);
    EXPECT_FALSE(called);
    EXPECT_EQ(store.putCount(), 0);
}

TEST_F(FileUploaderTest, TransportErrorsKeepTheCodesAndTextsOfQtsNetworkErrors)
{
    // A server that takes the connection and closes it without a word.
    QTcpServer closer;
    ASSERT_TRUE(closer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&closer, &QTcpServer::newConnection, [&] {
        // Takes every waiting connection, as one signal may stand for several. Aborting drops the
        // connection without an HTTP answer.
        while (QTcpSocket* socket = closer.nextPendingConnection())
            socket->abort();
    });
    const struct {
        QString baseUrl;
        QNetworkReply::NetworkError code;
        QString text;
    } cases[] = {
        { "http://127.0.0.1:1", QNetworkReply::ConnectionRefusedError, "Connection refused" },
        { QStringLiteral("http://127.0.0.1:%1").arg(closer.serverPort()), QNetworkReply::RemoteHostClosedError,
            "Connection closed" },
    };
    for (const auto& entry : cases) {
        uploadTo(entry.baseUrl);
        const Outcome outcome = uploadFile("a.txt", writeLocal("a.txt", QByteArray(256 * 1024, 'a')));
        EXPECT_EQ(outcome.completions, 1) << entry.text.toStdString();
        ASSERT_TRUE(outcome.error) << entry.text.toStdString();
        // The domain names Qt's class and the code is its enum value, so callers can compare with
        // QNetworkReply::NetworkError. The text has no address or host in it.
        EXPECT_EQ(outcome.error->domain, "QNetworkReply");
        EXPECT_EQ(outcome.error->code, entry.code);
        EXPECT_EQ(outcome.error->localizedDescription(), entry.text);
    }
}

TEST_F(FileUploaderTest, UploadsGoThroughTheProxyOfTheApplicationsNetworkAccess)
{
    // A forward proxy that asks for its credentials first, then answers for the store.
    qel::test::LoopbackServer proxy;
    const QByteArray expected = "Basic " + QByteArray("uploader:pa ss").toBase64();
    proxy.setHandler([&](const qel::test::LoopbackServer::Request& request) {
        // The first request comes without credentials and gets 407 with a Basic challenge; the
        // client then has to repeat the upload with the user and password of the application
        // proxy.
        if (request.header("proxy-authorization") != expected)
            return qel::test::LoopbackServer::Response { 407, { { "Proxy-Authenticate", "Basic realm=\"qel\"" } },
                "who are you", 0 };
        return qel::test::LoopbackServer::Response { 200, {}, {}, 0 };
    });
    // The application proxy holds for the whole process, so the earlier setting is remembered
    // here. It is put back right after the upload, before an assertion can leave the test early.
    const bool systemProxies = QNetworkProxyFactory::usesSystemConfiguration();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", quint16(proxy.port()), "uploader", "pa ss"));
    // Known to the proxy alone: without it the name does not even resolve.
    uploadTo("http://store.qel.invalid");
    const QByteArray bytes(300 * 1024, 'p');
    const Outcome outcome = uploadFile("a.txt", writeLocal("a.txt", bytes));
    QNetworkProxy::setApplicationProxy(QNetworkProxy());
    QNetworkProxyFactory::setUseSystemConfiguration(systemProxies);

    EXPECT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription().toStdString() : "");
    const QList<qel::test::LoopbackServer::Request> requests = proxy.requests();
    ASSERT_FALSE(requests.isEmpty());
    // A plain HTTP request through a proxy names the full URL as its target. The last request is
    // taken because the earlier ones may have been answered with 407.
    EXPECT_EQ(requests.last().target, "http://store.qel.invalid/file/a.txt");
    EXPECT_EQ(requests.last().body, bytes);
    EXPECT_TRUE(requests.last().header("authorization").startsWith("AWS4-HMAC-SHA256 Credential=AK-1/"));
    // The Host header names the bucket's own host although the connection goes elsewhere; the
    // signature is made for that host, so overriding the base URL must not change it.
    EXPECT_EQ(requests.last().header("host"), "qel-files.obs.cn-north-4.example.com");
    // Close the uploader's connection before the proxy goes.
    uploader.reset();
}

TEST_F(FileUploaderTest, ProgressReachesTheMainThreadNoFasterThanTheSpeedIsSampled)
{
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = uploadFile("big.bin", writeLocal("big.bin", QByteArray(32 * 1024 * 1024, 'b')));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(outcome.success) << store.refusals().join(",").toStdString();
    // The first report, one per half second, and the last.
    EXPECT_LE(outcome.fractions.size(), 2 + elapsed / 500) << elapsed << " ms";
    ASSERT_FALSE(outcome.fractions.isEmpty());
    EXPECT_FLOAT_EQ(outcome.fractions.last(), 1.0f);
}

TEST_F(FileUploaderTest, AnUploaderDestroyedWhileSendingNeverCallsBackNorWaitsForTheStore)
{
    qel::test::LoopbackServer slowStore;
    slowStore.setHandler([](const qel::test::LoopbackServer::Request&) {
        // The answer is held back for 1500 ms, long enough to destroy the uploader while it waits
        // for it.
        return qel::test::LoopbackServer::Response { 200, {}, {}, 1500 };
    });
    uploadTo(slowStore.baseUrl());
    bool completed = false;
    uploader->uploadFile("a.txt", writeLocal("a.txt", "a"), {},
        [&](const QString&, const std::optional<qel::Error>&, const QString&, bool) { completed = true; });
    // Makes sure that the request has reached the store; destroying the uploader earlier would
    // test the hashing stage instead.
    ASSERT_TRUE(waitUntil([&] { return slowStore.requestCount() > 0; }, 5000));
    QElapsedTimer clock;
    clock.start();
    uploader.reset();
    EXPECT_LT(clock.elapsed(), 500);
    // Runs past the 1500 ms delay, so that the late answer would have had time to cause a
    // completion.
    qel::test::spin(1700);
    EXPECT_FALSE(completed);
}

TEST(UploadSpeedSampling, SamplesAtMostEveryHalfSecond)
{
    auto clock = std::make_shared<qint64>(1'000'000);
    FileUploader::Environment environment;
    environment.nowMs = [clock] { return *clock; };
    FileUploader uploader(environment);
    // Sized so that after 1536 bytes exactly 90 times as much remains, which at 1536 bytes a
    // second is one minute and thirty seconds.
    const qint64 total = 91 * 1536;
    const auto step = [&](qint64 advanceMs, qint64 sent) {
        *clock += advanceMs;
        return uploader.calculateSpeedAndRemainingTime(sent, total);
    };
    using Texts = std::pair<QString, QString>;
    EXPECT_EQ(step(0, 0), Texts("计算中...", "计算中..."));
    // Only 300 ms after the first sample, so the old texts are returned and this call does not
    // become a sample itself.
    EXPECT_EQ(step(300, 100), Texts("计算中...", "计算中..."));
    // Measured from the first call: 1536 bytes in 300 + 700 ms is 1.50 KB/s. Had the call in
    // between counted, it would be 1436 bytes in 700 ms, about 2.00 KB/s.
    EXPECT_EQ(step(700, 1536), Texts("1.50 KB/s", "1分30秒"));
    // Exactly 500 ms is enough for a new sample. Nothing was sent in that time, so the speed is
    // zero and no remaining time can be worked out from it.
    EXPECT_EQ(step(500, 1536), Texts("0 B/s", "计算中..."));
}

} // namespace
