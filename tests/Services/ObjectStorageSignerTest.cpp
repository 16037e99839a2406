/*
 * Pins down request signing for S3-compatible object storage in two schemes, the HMAC-SHA256 based
 * V4 and the HMAC-SHA1 based OBS V2, along with the helpers they rest on. Documented examples
 * first fix the single steps: canonical request, string to sign, signature. The upload header
 * tests then use those same steps to work out the expected authorisation, so a broken step can
 * fail in both places. Times are passed in as text, which keeps signatures repeatable. The
 * remaining tests cover dates, progress texts and digests computed from a stream.
 */
#include "qel/Services/ObjectStorageSigner.h"
#include "qel/Services/Digest.h"
#include "qel/Services/FileUploader.h"
#include "qel/Services/ISO8601DateFormatter.h"
#include "qel/Services/RFC1123DateFormatter.h"

#include <QBuffer>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using qel::HeaderList;
using qel::ObjectStorageSigner;

namespace {

const QString kExampleSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
// SHA-256 of zero bytes, which a request without a body signs as its payload hash; the helper
// table checks the value against the digest code.
const QString kEmptyHash = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// Names are compared with case, and the first match wins. A missing header gives a null string,
// which equals an empty one in Qt, so tests for absence look at the names instead.
QString headerValue(const HeaderList& headers, const QString& name)
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

QStringList headerNames(const HeaderList& headers)
{
    QStringList names;
    for (const auto& header : headers)
        names.append(header.first);
    return names;
}

// AWS's documented Signature Version 4 examples for S3 (authorization header, single chunk):
// the request, canonical request, string to sign and signature, step by step.
struct V4Example {
    const char* name;
    QString method;
    QString canonicalUri;
    // Order and letter case are free here: the canonical request lowercases the names and sorts
    // them. The PUT example lists its storage class before its content hash, and the expected text
    // has them the other way round.
    HeaderList headers;
    // Becomes the last line of the canonical request. The PUT example computes it from the body
    // text, so that example covers the hash helper too.
    QString payloadHash;
    QString canonicalRequest;
    QString stringToSign;
    QString signature;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the type; without
// it, failure messages would show the parameter as raw bytes.
void PrintTo(const V4Example& example, std::ostream* out)
{
    *out << example.name;
}

class SignatureV4Example : public ::testing::TestWithParam<V4Example> { };

// Each step is compared with the documented text, but the next one receives the computed value. A
// mistake therefore carries through to the signature, and the first failed expectation shows where
// it began.
TEST_P(SignatureV4Example, ReproducesEachStep)
{
    const V4Example& example = GetParam();
    const QString amzDate = QStringLiteral("20130524T000000Z");
    const QString canonical = ObjectStorageSigner::canonicalRequest(
        example.method, example.canonicalUri, QString(), example.headers, example.payloadHash);
    EXPECT_EQ(canonical, example.canonicalRequest);
    const QString scope = ObjectStorageSigner::credentialScope(amzDate, QStringLiteral("us-east-1"));
    EXPECT_EQ(scope, QStringLiteral("20130524/us-east-1/s3/aws4_request"));
    const QString toSign = ObjectStorageSigner::v4StringToSign(amzDate, scope, canonical);
    EXPECT_EQ(toSign, example.stringToSign);
    EXPECT_EQ(ObjectStorageSigner::v4Signature(kExampleSecret, amzDate, QStringLiteral("us-east-1"), toSign),
        example.signature);
}

// The empty query string still takes a line, which gives the blank line after the path; a second
// blank line divides the headers from the list of signed names. The final lambda turns the name
// field into the test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AwsDocumentation, SignatureV4Example,
    ::testing::Values(V4Example { "GetObject", "GET", "/test.txt",
                          { { "Host", "examplebucket.s3.amazonaws.com" }, { "Range", "bytes=0-9" },
                              { "x-amz-content-sha256", kEmptyHash }, { "x-amz-date", "20130524T000000Z" } },
                          kEmptyHash,
                          "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
                          "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
                          "x-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n"
                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                          "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
                          "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972",
                          "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41" },
        // The key "test$file.text" is encoded the way the uploader encodes object keys.
        V4Example { "PutObject", "PUT", "/" + ObjectStorageSigner::encodeKeySegment("test$file.text"),
            { { "Date", "Fri, 24 May 2013 00:00:00 GMT" }, { "Host", "examplebucket.s3.amazonaws.com" },
                { "x-amz-date", "20130524T000000Z" }, { "x-amz-storage-class", "REDUCED_REDUNDANCY" },
                { "x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072" } },
            ObjectStorageSigner::sha256Hex("Welcome to Amazon S3."),
            "PUT\n/test%24file.text\n\ndate:Fri, 24 May 2013 00:00:00 GMT\n"
            "host:examplebucket.s3.amazonaws.com\n"
            "x-amz-content-sha256:44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072\n"
            "x-amz-date:20130524T000000Z\nx-amz-storage-class:REDUCED_REDUNDANCY\n\n"
            "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n"
            "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072",
            "AWS4-HMAC-SHA256\n20130524T000000Z\n20130524/us-east-1/s3/aws4_request\n"
            "9e0e90d9c76de8fa5b200d8c849cd5b8dc7a3be3951ddb7f6a76b4158342019d",
            "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd" }),
    [](const auto& info) { return std::string(info.param.name); });

qel::OBSConfig credential(const QString& token)
{
    qel::OBSConfig config;
    config.ak = QStringLiteral("AKIDEXAMPLE");
    config.sk = kExampleSecret;
    config.bucket = QStringLiteral("qel-files");
    config.endPoint = QStringLiteral("obs.cn-north-4.example.com");
    config.token = token;
    config.expiredAt = 1'800'000'000;
    return config;
}

TEST(SignV4Headers, SignsTheUploadHeaderSetWithItsOwnCanonicalRequest)
{
    const QByteArray body("hello object store");
    const QString amzDate = QStringLiteral("20261219T140742Z");
    const QString md5 = ObjectStorageSigner::contentMD5(body);
    // The key goes in without a leading slash and is signed as "/file/a.txt". The region is not
    // passed either: "cn-north-4" in the expected scope corresponds to the second label of the
    // endpoint.
    const HeaderList headers = ObjectStorageSigner::signV4Headers("PUT", "file/a.txt", "text/plain", md5,
        ObjectStorageSigner::sha256Hex(body), credential("session-token"), amzDate);
    EXPECT_EQ(headerNames(headers),
        QStringList({ "Host", "x-amz-date", "x-amz-content-sha256", "x-amz-security-token", "Content-Type",
            "Content-MD5", "Authorization" }));
    EXPECT_EQ(headerValue(headers, "Host"), "qel-files.obs.cn-north-4.example.com");
    EXPECT_EQ(headerValue(headers, "x-amz-content-sha256"), ObjectStorageSigner::sha256Hex(body));

    // The first six headers are the signed ones; Authorization comes last and cannot cover itself.
    // Adding a header to the set means changing this count and the sorted name list in the
    // expected value below.
    HeaderList signedSet = headers.mid(0, 6);
    const QString canonical = ObjectStorageSigner::canonicalRequest(
        "PUT", "/file/a.txt", QString(), signedSet, ObjectStorageSigner::sha256Hex(body));
    const QString scope = QStringLiteral("20261219/cn-north-4/s3/aws4_request");
    const QString signature = ObjectStorageSigner::v4Signature(
        kExampleSecret, amzDate, "cn-north-4", ObjectStorageSigner::v4StringToSign(amzDate, scope, canonical));
    EXPECT_EQ(headerValue(headers, "Authorization"),
        "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/" + scope
            + ", SignedHeaders=content-md5;content-type;host;x-amz-content-sha256;x-amz-date;"
              "x-amz-security-token, Signature="
            + signature);

    // Same request, same second: same authorisation.
    EXPECT_EQ(ObjectStorageSigner::signV4Headers("PUT", "file/a.txt", "text/plain", md5,
                  ObjectStorageSigner::sha256Hex(body), credential("session-token"), amzDate),
        headers);
    // Without a body the payload is not signed.
    const HeaderList unsignedPayload
        = ObjectStorageSigner::signV4Headers("PUT", "file/a.txt", "", "", std::nullopt, credential("t"), amzDate);
    EXPECT_EQ(headerValue(unsignedPayload, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    // An empty content type leaves the header out altogether instead of sending and signing an
    // empty value.
    EXPECT_FALSE(headerNames(unsignedPayload).contains("Content-Type"));
}

TEST(SignV4Headers, CanonicalHeadersTrimValuesAndFoldInnerBlanks)
{
    // The store folds every run of blanks inside a value to one before it checks the signature.
    const HeaderList headers { { "X-Amz-Meta-B", "  two  blanks  " }, { "Host", "h" }, { "x-amz-meta-a", "\tone\t" },
        { "Content-Type", "text/plain;  charset=utf-8" }, { "x-amz-meta-c", "\"a \t b   c\"" } };
    // Lines are sorted by lowercase name, and the last has no newline of its own. Tabs count as
    // blanks, and quotes give no protection: "a \t b   c" in quotes becomes "a b c".
    EXPECT_EQ(ObjectStorageSigner::canonicalHeaders(headers),
        "content-type:text/plain; charset=utf-8\nhost:h\nx-amz-meta-a:one\nx-amz-meta-b:two blanks\n"
        "x-amz-meta-c:\"a b c\"");
    EXPECT_EQ(ObjectStorageSigner::signedHeaders(headers), "content-type;host;x-amz-meta-a;x-amz-meta-b;x-amz-meta-c");
}

// The OBS V2 header signature is the HMAC-SHA1 scheme of S3's V2 signature; AWS documents
// these strings to sign and signatures.
TEST(ObsV2Signature, MatchesTheDocumentedHmacSha1Examples)
{
    // The lines are method, MD5, content type, date and resource. An absent MD5 or type keeps its
    // empty line, as in "GET\n\n\n"; dropping it would shift the later fields and change the
    // signature.
    const struct {
        QString stringToSign;
        QString signature;
    } examples[] = {
        { "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg", "bWq2s1WEIj+Ydj0vQ697zp+IXMU=" },
        { "PUT\n\nimage/jpeg\nTue, 27 Mar 2007 21:15:45 +0000\n/johnsmith/photos/puppy.jpg",
            "MyyxeRY7whkBe+bq8fHCL/2kKUg=" },
    };
    for (const auto& example : examples)
        EXPECT_EQ(ObjectStorageSigner::obsV2Signature(kExampleSecret, example.stringToSign), example.signature);
    EXPECT_EQ(ObjectStorageSigner::obsV2StringToSign(
                  "GET", "", "", "Tue, 27 Mar 2007 19:36:42 +0000", {}, "/johnsmith/photos/puppy.jpg"),
        examples[0].stringToSign);
}

TEST(ObsV2Signature, UploadHeadersSignTheObsAclAndTheBucketResource)
{
    const QString date = QStringLiteral("Sat, 19 Dec 2026 14:07:42 GMT");
    const HeaderList acl { { "x-obs-acl", "public-read" } };
    // The ACL header is signed but is not among the returned headers, so whoever sends the request
    // must add it with the same value. The key arrives percent-encoded and is signed as it stands:
    // "%20" stays "%20" in the resource, which also starts with the bucket name.
    const HeaderList headers
        = ObjectStorageSigner::obsV2Headers("PUT", "file/a%20b.txt", "text/plain", "MD5==", date, credential(""), acl);
    EXPECT_EQ(headerNames(headers), QStringList({ "Date", "Authorization", "Content-Type", "Content-MD5" }));
    const QString expected = "PUT\nMD5==\ntext/plain\n" + date + "\nx-obs-acl:public-read\n/qel-files/file/a%20b.txt";
    EXPECT_EQ(headerValue(headers, "Authorization"),
        "OBS AKIDEXAMPLE:" + ObjectStorageSigner::obsV2Signature(kExampleSecret, expected));
    // Other headers are not part of the canonical headers.
    EXPECT_EQ(ObjectStorageSigner::obsV2StringToSign(
                  "PUT", "", "", date, { { "X-Other", "v" }, { "X-OBS-Meta", "m" } }, "/b/k"),
        "PUT\n\n\n" + date + "\nx-obs-meta:m\n/b/k");
}

TEST(SigningHelpers, Table)
{
    // Only the text after the last dot counts, in either letter case: "photo.JPG" is a JPEG, while
    // "x.tar.gz" is looked up as "gz" and falls back to the general binary type, as does a name
    // without a dot.
    const struct {
        QString path;
        QString type;
    } types[] = {
        { "/a/photo.JPG", "image/jpeg" },
        { "x.jpeg", "image/jpeg" },
        { "x.png", "image/png" },
        { "x.gif", "image/gif" },
        { "x.pdf", "application/pdf" },
        { "x.txt", "text/plain" },
        { "x.html", "text/html" },
        { "x.json", "application/json" },
        { "x.xml", "application/xml" },
        { "x.zip", "application/zip" },
        { "game.APK", "application/vnd.android.package-archive" },
        { "x.mp4", "video/mp4" },
        { "x.mp3", "audio/mpeg" },
        { "/a/README", "application/octet-stream" },
        { "x.tar.gz", "application/octet-stream" },
    };
    for (const auto& entry : types)
        EXPECT_EQ(ObjectStorageSigner::mimeType(entry.path), entry.type) << entry.path.toStdString();

    // The region is the second dot-separated label of the endpoint. A host with a single label has
    // none and gets the default.
    EXPECT_EQ(ObjectStorageSigner::region("obs.ap-southeast-1.myhuaweicloud.com"), "ap-southeast-1");
    EXPECT_EQ(ObjectStorageSigner::region("obs.cn-east-3"), "cn-east-3");
    EXPECT_EQ(ObjectStorageSigner::region("localhost"), "cn-north-4");

    EXPECT_EQ(ObjectStorageSigner::contentMD5(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(ObjectStorageSigner::sha256Hex(""), kEmptyHash);
    EXPECT_EQ(ObjectStorageSigner::hmacSHA256("key", "The quick brown fox jumps over the lazy dog").toHex(),
        "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");

    // A slash is encoded too, so a key with folders has to be split at its slashes and encoded
    // piece by piece. A blank becomes "%20", not "+", and other text is encoded by UTF-8 byte: two
    // Chinese characters give six escapes.
    EXPECT_EQ(ObjectStorageSigner::encodeKeySegment("Az09-_.~"), "Az09-_.~");
    EXPECT_EQ(ObjectStorageSigner::encodeKeySegment("a b/c+d"), "a%20b%2Fc%2Bd");
    EXPECT_EQ(ObjectStorageSigner::encodeKeySegment("报告"), "%E6%8A%A5%E5%91%8A");
}

TEST(SigningHelpers, DatesAreEnglishAndGmtWhateverTheLocale)
{
    // The default locale is shared by the whole process, so it is put back at the end; the checks
    // between are non-fatal and cannot skip that. With Chinese as default, a formatter that
    // followed it would not write "Sat" or "Dec". The instant is 22:07:42 at eight hours east,
    // hence 14:07:42 GMT.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QDateTime instant = QDateTime(QDate(2026, 12, 19), QTime(22, 7, 42), QTimeZone(8 * 3600));
    EXPECT_EQ(qel::RFC1123DateFormatter::shared().string(instant), "Sat, 19 Dec 2026 14:07:42 GMT");
    EXPECT_EQ(qel::ISO8601DateFormatter::shared().string(instant), "20261219T140742Z");
    EXPECT_EQ(
        ObjectStorageSigner::credentialScope("20261219T140742Z", "cn-north-4"), "20261219/cn-north-4/s3/aws4_request");
    QLocale::setDefault(saved);
}

TEST(UploadProgressTexts, Table)
{
    using qel::FileUploader;
    // Units step by 1024, and only KB and above carry two decimals: 1536 / 1024 gives "1.50 KB".
    const struct {
        double bytesPerSecond;
        QString text;
    } speeds[] = { { 0, "0 B" }, { 512, "512 B" }, { 1536, "1.50 KB" }, { 5.5 * 1024 * 1024, "5.50 MB" },
        { 3.0 * 1024 * 1024 * 1024, "3.00 GB" } };
    for (const auto& entry : speeds)
        EXPECT_EQ(FileUploader::formatSpeed(entry.bytesPerSecond), entry.text);
    // Fractions are cut, not rounded, so 3599.9 stays below the hour. From one hour on the seconds
    // are dropped: 3725 is 1 hour, 2 minutes and 5 seconds. Hours do not roll over into days, so
    // 90061 shows 25 hours.
    const struct {
        double seconds;
        QString text;
    } times[] = { { 0, "0秒" }, { 59.4, "59秒" }, { 60, "1分0秒" }, { 90, "1分30秒" }, { 3599.9, "59分59秒" },
        { 3725, "1小时2分" }, { 90061, "25小时1分" } };
    for (const auto& entry : times)
        EXPECT_EQ(FileUploader::formatRemainingTime(entry.seconds), entry.text) << entry.seconds;
}

} // namespace

TEST(StreamedDigests, MatchTheWholeBodyDigestsAcrossChunkBoundaries)
{
    // Long enough that the whole body goes round the pass's chunk buffers more than twice.
    QByteArray data(11 * 64 + 5, '\0');
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so neighbouring 64-byte
    // chunks differ and a chunk lost, repeated or swapped with its neighbour changes the digests.
    // The sizes below sit on and around one chunk, and the full 709 bytes end in a partial chunk
    // of 5.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    for (const qsizetype size :
        { qsizetype(0), qsizetype(1), qsizetype(63), qsizetype(64), qsizetype(65), data.size() }) {
        QByteArray body = data.left(size);
        // The buffer reads straight from the array it points to, so the array is declared first
        // and outlives it.
        QBuffer device(&body);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const std::optional<qel::Digest::Md5AndSha256> digests = qel::Digest::md5AndSha256(device, 64);
        ASSERT_TRUE(digests) << size;
        EXPECT_EQ(QString::fromLatin1(digests->md5.toBase64()), ObjectStorageSigner::contentMD5(body)) << size;
        EXPECT_EQ(QString::fromLatin1(digests->sha256.toHex()), ObjectStorageSigner::sha256Hex(body)) << size;
    }
    // A device that cannot be read, or a stop already asked for, gives nothing.
    QBuffer closed;
    EXPECT_FALSE(qel::Digest::md5AndSha256(closed, 64));
    QByteArray body = data;
    QBuffer device(&body);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    // The flag is set before the pass starts and the device is open and readable, so the empty
    // result can come only from the stop request.
    const std::atomic<bool> stop { true };
    EXPECT_FALSE(qel::Digest::md5AndSha256(device, 64, &stop));
}
