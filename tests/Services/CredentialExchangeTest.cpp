/*
 * Drives a FileUploader through renewals of its storage credential against a fake credential
 * service, and checks what is sent, kept and logged. The fixture lets the fake issue one known
 * credential and points an uploader with a fixed clock at it, so that expiry limits and timestamps
 * can be compared exactly. A test typically arranges the held credential or the next reply, starts
 * a log capture, runs one renewal and waits for its completion. It then compares the uploader's
 * credential, the fake's record of requests and the captured lines. Replies and captures have to
 * be in place before the renewal starts.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Services/FileUploader.h"
#include "tests/support/CredentialServiceFake.h"
#include "tests/support/TestCrypto.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using qel::Diagnostics;
using qel::FileUploader;
using qel::test::CredentialServiceFake;
using qel::test::waitUntil;
using qel::test::TestCrypto::RsaKeyPair;

namespace {

constexpr qint64 kNowMs = 1'800'000'000'250; // a fixed instant, a quarter second past a whole second
// Expiry times are in whole seconds. The integer division drops the 250 ms, which gives
// 1800000000.
constexpr qint64 kNowSeconds = kNowMs / 1000;

class CredentialExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.setCredential(CredentialServiceFake::credentialJson(issued));
        uploader = makeUploader({});
    }

    // An empty `random` leaves the environment's own source in place, so a test passes one only
    // when it needs fixed bytes. The clock is fixed for every uploader made here.
    std::unique_ptr<FileUploader> makeUploader(qel::RandomSource random)
    {
        FileUploader::Environment environment;
        environment.rsaPublicKey = RsaKeyPair::shared().publicKeyPem();
        environment.nowMs = [] { return kNowMs; };
        if (random)
            environment.random = std::move(random);
        auto made = std::make_unique<FileUploader>(std::move(environment));
        made->setAuthDomain(service.apiBaseUrl());
        return made;
    }

    // Runs one renewal; true when its completion ran, later and on the main thread.
    bool renew(bool force)
    {
        // Both flags are written by the completion through references to these locals, so the
        // method stays in its wait until the completion has run.
        bool called = false;
        bool onMain = false;
        uploader->updateAuthCredentialIfNeeded(force, [&] {
            called = true;
            onMain = qel::MainQueue::isMainThread();
        });
        if (called)
            return false; // it must never be synchronous
        // The wait comes first in the condition because `onMain` means nothing until the
        // completion has set it.
        return waitUntil([&] { return called; }) && onMain;
    }

    // The OLD- values differ from what the service issues, so a test can tell by the access key
    // alone whether the credential was replaced.
    static qel::OBSConfig credentialExpiringAt(qint64 expiredAt)
    {
        qel::OBSConfig config;
        config.ak = "OLD-AK";
        config.sk = "OLD-SK";
        config.bucket = "qel-files";
        config.endPoint = "obs.cn-north-4.example.com";
        config.token = "OLD-TOKEN";
        config.expiredAt = expiredAt;
        return config;
    }

    // Members are destroyed in reverse order, so the uploader goes before the service it talks to.
    // `issued` comes first because SetUp and the tests build the service's answer from it.
    CredentialServiceFake::Credential issued { .expiredAt = kNowSeconds + 3600 };
    CredentialServiceFake service;
    std::unique_ptr<FileUploader> uploader;
};

TEST_F(CredentialExchange, ObtainsTheCredentialThroughTheEncryptedExchange)
{
    // The capture has to exist before the renewal, as the lines checked below are written while it
    // runs.
    Diagnostics::Capture capture;
    ASSERT_TRUE(renew(false));

    ASSERT_TRUE(uploader->credentialConfig());
    EXPECT_EQ(uploader->credentialConfig()->ak, issued.ak);
    EXPECT_EQ(uploader->credentialConfig()->sk, issued.sk);
    EXPECT_EQ(uploader->credentialConfig()->token, issued.token);
    EXPECT_EQ(uploader->credentialConfig()->expiredAt, issued.expiredAt);
    EXPECT_EQ(uploader->credentialConfig()->cdn, "https://cdn.example.com");

    // Fatal on a wrong count, because the next line takes the first recorded request and needs one
    // to be there.
    ASSERT_EQ(service.requestCount(), 1);
    const CredentialServiceFake::Seen seen = service.seen().first();
    EXPECT_TRUE(seen.keyDecrypted);
    EXPECT_TRUE(seen.signatureValid);
    EXPECT_EQ(seen.plaintext, R"({"policyId":"userFile"})");
    EXPECT_EQ(seen.request.header("x-client-type"), "MAC");
    // The header carries milliseconds, 1800000000250, while the credential's expiry is in seconds.
    EXPECT_EQ(seen.request.header("x-timestamp"), QByteArray::number(kNowMs));

    // This uploader never held a credential, so the log gives that as the ground for renewing, not
    // a passed date.
    EXPECT_TRUE(capture.contains("FileUploader.credentialConfig is nil"));
    EXPECT_TRUE(capture.contains("HTTP Status Code: 200"));
    // The logged expiry is in UTC whatever the machine's time zone. Here it is 1800000000 + 3600
    // seconds, written as 2027-01-15 09:00:00 +0000.
    EXPECT_TRUE(capture.contains("Optional<FileUploader>.updateAuthCredentialIfNeeded, 过期时间: "
        + QDateTime::fromSecsSinceEpoch(issued.expiredAt, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss +0000")));
    // Neither the credential's parts nor the encrypted key sent with the request may show up in
    // the log.
    for (const QByteArray& secret :
        { issued.ak.toUtf8(), issued.sk.toUtf8(), issued.token.toUtf8(), seen.request.header("x-encrypt-key") })
        EXPECT_FALSE(capture.joined().toUtf8().contains(secret));
}

// 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; read through a double
// it would come back as 9007199254740992. The largest qint64 would round up to 2^63, which no
// longer fits the type. The expiry therefore has to be parsed as an integer.
TEST_F(CredentialExchange, ExpiryBeyondTheDoublesIsReadExactly)
{
    for (const qint64 expiredAt : { Q_INT64_C(9007199254740993), std::numeric_limits<qint64>::max() }) {
        issued.expiredAt = expiredAt;
        service.setCredential(CredentialServiceFake::credentialJson(issued));
        // A new uploader holds no credential, so the unforced renewal below does ask the service
        // again.
        uploader = makeUploader({});
        ASSERT_TRUE(renew(false));
        ASSERT_TRUE(uploader->credentialConfig()) << expiredAt;
        EXPECT_EQ(uploader->credentialConfig()->expiredAt, expiredAt);
    }
}

TEST_F(CredentialExchange, RenewsOnlyWhenTheCredentialIsWithinAMinuteOfExpiryOrForced)
{
    // The limit includes the minute itself: with 60 seconds left the credential is renewed, with
    // 61 it is kept. Force renews even with six hours left, and logs the same line as an expired
    // date.
    const struct {
        qint64 expiresIn;
        bool force;
        bool renews;
        const char* line;
    } cases[] = {
        { 61, false, false, "FileUploader.updateAuthCredentialIfNeeded, 不需要刷新桶Credential" },
        { 60, false, true, "FileUploader.credentialConfig date is out" },
        { -10, false, true, "FileUploader.credentialConfig date is out" },
        { 6 * 3600, true, true, "FileUploader.credentialConfig date is out" },
    };
    // A running total, because the service counts requests over the whole test and not per entry.
    int requests = 0;
    for (const auto& entry : cases) {
        uploader->setCredentialConfig(credentialExpiringAt(kNowSeconds + entry.expiresIn));
        Diagnostics::Capture capture;
        // The completion has to run even when nothing is renewed, as in the first entry; callers
        // can wait on it in either case.
        ASSERT_TRUE(renew(entry.force)) << entry.expiresIn;
        requests += entry.renews ? 1 : 0;
        EXPECT_EQ(service.requestCount(), requests) << entry.expiresIn;
        EXPECT_TRUE(capture.contains(entry.line)) << entry.expiresIn;
        EXPECT_EQ(uploader->credentialConfig()->ak, entry.renews ? issued.ak : "OLD-AK") << entry.expiresIn;
    }
}

TEST_F(CredentialExchange, TheEnvelopeDecidesWhateverTheStatus)
{
    // Both are the valid credential less one key, so the outcome depends on that key alone: a
    // missing token makes the credential unreadable, a missing cdn does not.
    QJsonObject noToken = QJsonDocument::fromJson(CredentialServiceFake::credentialJson(issued)).object();
    noToken.remove("token");
    QJsonObject noCdn = QJsonDocument::fromJson(CredentialServiceFake::credentialJson(issued)).object();
    noCdn.remove("cdn");
    const auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };

    // The outcome rests on the body: status 500 with code 0 still yields a credential, while
    // status 200 with code 1 does not. The later rows fail one stage further each time. "@@@@" is
    // not Base64, and "AAAA" decodes to three bytes, which is no whole 16-byte AES block.
    const struct {
        const char* name;
        CredentialServiceFake::Reply reply;
        bool obtains;
        QString line;
    } cases[] = {
        { "status 500, code 0", { .status = 500 }, true, "HTTP Status Code: 500" },
        { "without cdn", { .credentialJson = compact(noCdn) }, true, "HTTP Status Code: 200" },
        { "code 1", { .code = 1 }, false, "HTTP Status Code: 200" },
        { "no data", { .omitData = true }, false, "HTTP Status Code: 200" },
        { "empty body", { .rawBody = QByteArray("") }, false, "Error: No data received" },
        { "not the envelope", { .rawBody = "<html>" }, false, "Error decoding JSON: " },
        { "code as text", { .rawBody = R"({"msg":"","code":"0","data":""})" }, false, "Error decoding JSON: " },
        { "data not Base64", { .rawBody = R"({"msg":"","code":0,"data":"@@@@"})" }, false,
            "FileUploader.DecryptionUtil.base64Decode.fail" },
        { "data not one block", { .rawBody = R"({"msg":"","code":0,"data":"AAAA"})" }, false,
            "FileUploader.DecryptionUtil.aesDecrypt.fail" },
        { "credential without token", { .credentialJson = compact(noToken) }, false, "FileUploader.JSONDecoder错误: " },
    };
    for (const auto& entry : cases) {
        // With nothing held, each entry has to ask the service, and a credential found afterwards
        // can only come from this entry's reply.
        uploader->setCredentialConfig(std::nullopt);
        service.enqueue(entry.reply);
        Diagnostics::Capture capture;
        ASSERT_TRUE(renew(false)) << entry.name;
        EXPECT_EQ(uploader->credentialConfig().has_value(), entry.obtains) << entry.name;
        EXPECT_TRUE(capture.contains(entry.line)) << entry.name << "\n" << capture.joined().toStdString();
    }

    // A failed renewal keeps the credential it had, expired or not.
    uploader->setCredentialConfig(credentialExpiringAt(kNowSeconds - 1));
    // The held credential ran out a second ago, so an unforced renewal does go out and meets this
    // refusal.
    service.enqueue({ .code = 1 });
    ASSERT_TRUE(renew(false));
    EXPECT_EQ(uploader->credentialConfig()->ak, "OLD-AK");
}

// Successive bytes of a fixed sequence: the same key, vector and nonce in every run.
qel::RandomSource fixedRandom()
{
    // The counter is shared because a RandomSource may be copied; the copies then go on with one
    // sequence instead of each starting over.
    auto next = std::make_shared<int>(0);
    return [next](int count) {
        QByteArray bytes;
        // The sequence starts 41, 114, 187, 4, the last being 260 cut to a byte. As 73 is odd, 256
        // successive bytes are all different.
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>((*next)++ * 73 + 41));
        return std::optional<QByteArray>(bytes);
    };
}

TEST_F(CredentialExchange, RequestIsExactBytesWithItsEightHeadersInOrder)
{
    uploader = makeUploader(fixedRandom());
    const std::optional<FileUploader::CredentialRequest> made = uploader->makeCredentialRequest("userFile");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->request.url().toString(), service.apiBaseUrl() + "/storage/getCredential");
    EXPECT_EQ(made->request.rawHeaderList(),
        QList<QByteArray>({ "X-Client-Type", "X-Client-Version", "Content-Type", "X-Encrypt-Version", "X-Encrypt-Key",
            "X-Nonce", "X-Timestamp", "X-Signature" }));
    EXPECT_EQ(made->request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(made->request.rawHeader("X-Encrypt-Version"), "qelev2");
    // RSA output is as long as the modulus, so 256 bytes means a 2048-bit key.
    EXPECT_EQ(QByteArray::fromBase64(made->request.rawHeader("X-Encrypt-Key")).size(), 256);
    EXPECT_EQ(made->request.rawHeader("X-Timestamp"), "1800000000250");
    const QByteArray nonce = made->request.rawHeader("X-Nonce");
    // The nonce is 16 characters: eight, four and two upper-case hex digits joined by hyphens, the
    // last group starting with 4.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]$").match(QString::fromLatin1(nonce)).hasMatch())
        << nonce.toStdString();

    // The Base64 of this run holds "/", which the body writes as "\/".
    const QByteArray aesKey = made->aesKey;
    // Encrypts the same plaintext separately, with the key the request hands back and that key's
    // first 16 bytes as the vector, so the body can be compared byte for byte.
    const QByteArray ciphertext
        = *qel::test::TestCrypto::aesCbc(true, R"({"policyId":"userFile"})", aesKey, aesKey.left(16));
    const QByteArray base64 = ciphertext.toBase64();
    // Without a slash in the Base64 the escaping below would go untested, so the test stops here
    // if a changed sequence no longer yields one.
    ASSERT_TRUE(base64.contains('/')) << "pick another fixed sequence";
    EXPECT_EQ(made->body, "{\"encryptData\":\"" + QByteArray(base64).replace("/", "\\/") + "\"}");
    // The signature is the hex MD5 of the escaped body, the timestamp and the nonce, in that
    // order. Signing the unescaped text would give a different digest.
    EXPECT_EQ(made->request.rawHeader("X-Signature"),
        qel::test::TestCrypto::md5(made->body + "1800000000250" + nonce).toHex());
    // Takes the plain Base64 and still matches, so the function itself applies the body's form and
    // escaping before it hashes.
    EXPECT_EQ(FileUploader::credentialSignature(QString::fromLatin1(base64), "1800000000250", nonce),
        QString::fromLatin1(made->request.rawHeader("X-Signature")));

    // The service reads the escaped body and accepts the signature over the bytes sent.
    ASSERT_TRUE(renew(false));
    EXPECT_TRUE(service.seen().first().signatureValid);
    EXPECT_TRUE(uploader->credentialConfig());
}

// Whatever stops the request from being built, the completion still runs later on the main thread,
// no credential appears and the service hears nothing. The lines column names what has to be
// logged; it is empty where the test expects no particular line.
TEST_F(CredentialExchange, NothingIsSentWhenTheRequestCannotBeBuilt)
{
    const struct {
        const char* name;
        qel::RandomSource random;
        QString keyText;
        std::optional<QString> authDomain;
        QStringList lines;
    } cases[] = {
        { "random source fails", [](int) { return std::nullopt; }, RsaKeyPair::shared().publicKeyBase64(),
            service.apiBaseUrl(), { "FileUploader.EncryptionUtil.generateAESKey.fail" } },
        { "random source fails for the nonce",
            [calls = std::make_shared<int>(0)](
                int count) { return ++*calls == 1 ? std::optional<QByteArray>(QByteArray(count, 'r')) : std::nullopt; },
            RsaKeyPair::shared().publicKeyBase64(), service.apiBaseUrl(), { "FileUploader.nonce.fail" } },
        { "no key", {}, "", service.apiBaseUrl(),
            { "RSA 加密失败: 无法创建公钥", "FileUploader.EncryptionUtil.rsaEncrypt.fail" } },
        { "no auth domain", {}, RsaKeyPair::shared().publicKeyBase64(), std::nullopt, {} },
        { "auth domain not a URL", {}, RsaKeyPair::shared().publicKeyBase64(), "::not a url", {} },
    };
    // The fixture's uploader is replaced per entry because the key and the random source are fixed
    // when an uploader is built. An empty `random` again leaves the default source.
    for (const auto& entry : cases) {
        FileUploader::Environment environment;
        environment.rsaPublicKey = entry.keyText;
        if (entry.random)
            environment.random = entry.random;
        uploader = std::make_unique<FileUploader>(environment);
        uploader->setAuthDomain(entry.authDomain);
        Diagnostics::Capture capture;
        ASSERT_TRUE(renew(false)) << entry.name;
        EXPECT_FALSE(uploader->credentialConfig()) << entry.name;
        for (const QString& line : entry.lines)
            EXPECT_TRUE(capture.contains(line)) << entry.name << "\n" << capture.joined().toStdString();
        EXPECT_FALSE(capture.contains("HTTP Status Code")) << entry.name;
    }
    // Checked once after the loop, as the count covers all entries.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(CredentialExchange, TransportFailureAnswersNone)
{
    // Replaces the fake's address with a loopback port where no server is expected to listen, so
    // the connection is refused at once without leaving the machine.
    uploader->setAuthDomain("http://127.0.0.1:1/api");
    Diagnostics::Capture capture;
    ASSERT_TRUE(renew(false));
    EXPECT_FALSE(uploader->credentialConfig());
    EXPECT_TRUE(capture.contains("Error: Network request failed: "));
}

} // namespace
