/*
 * Plays an object store that accepts signed PUT requests and keeps the uploaded objects in memory.
 * A request first meets any queued failure, then the host, digest and signature checks, and only
 * one that passes them all is stored. Signatures are recomputed from the received request and the
 * secret of a known credential, in either the AWS4-HMAC-SHA256 or the OBS header form. A check
 * reports its result as an error code, with an empty string for success, and refused codes are
 * kept for the test to read. One mutex guards the state shared between the test and the server's
 * threads.
 */
#include "tests/support/S3Fake.h"

#include "tests/support/TestCrypto.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace qel::test {

namespace {

// RFC 3986 unreserved characters stay, every other byte becomes %XX; "/" stays between
// segments of a canonical URI.
QByteArray uriEncode(const QByteArray& decoded)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : decoded) {
        // Through a signed char, bytes from 0x80 up would give a negative table index. Byte 0xE4
        // has the halves 14 and 4 and becomes "%E4".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
            || u == '.' || u == '~' || u == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

// Trims both ends and folds inner runs of whitespace to one blank, as the signed form of a header
// value requires: "a  b " becomes "a b".
QByteArray foldBlanks(const QByteArray& value)
{
    return QString::fromUtf8(value).simplified().toUtf8();
}

LoopbackServer::Response xmlError(int status, const QString& code)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code.toUtf8()
        + "</Code><Message>" + code.toUtf8() + "</Message></Error>";
    return { status, { { "Content-Type", "application/xml" } }, body, 0 };
}

} // namespace

S3Fake::S3Fake(QString bucket, QString endpoint, QString region)
    : bucket_(std::move(bucket))
    , endpoint_(std::move(endpoint))
    , region_(std::move(region))
{
    server_.setHandler([this](const LoopbackServer::Request& request) { return respond(request); });
}

void S3Fake::allow(const Credential& credential)
{
    std::lock_guard lock(mutex_);
    credentials_.insert(credential.accessKey, credential);
}

// Revocation is kept apart from the credentials, so calling allow() again for the same key does
// not lift it.
void S3Fake::revoke(const QString& accessKey)
{
    std::lock_guard lock(mutex_);
    revoked_.append(accessKey);
}

// Each call fails one later PUT, in the order queued, before its signature is looked at.
void S3Fake::failNext(int status, const QByteArray& body)
{
    std::lock_guard lock(mutex_);
    failures_.emplace_back(status, body);
}

std::optional<S3Fake::StoredObject> S3Fake::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    if (!objects_.contains(key))
        return std::nullopt;
    return objects_.value(key);
}

QStringList S3Fake::keys() const
{
    std::lock_guard lock(mutex_);
    return objects_.keys();
}

int S3Fake::putCount() const
{
    std::lock_guard lock(mutex_);
    return puts_;
}

QStringList S3Fake::refusals() const
{
    std::lock_guard lock(mutex_);
    return refusals_;
}

// An unknown key and a revoked one look the same to the caller, and both end as
// InvalidAccessKeyId.
std::optional<S3Fake::Credential> S3Fake::credentialFor(const QString& accessKey) const
{
    std::lock_guard lock(mutex_);
    if (!credentials_.contains(accessKey) || revoked_.contains(accessKey))
        return std::nullopt;
    return credentials_.value(accessKey);
}

LoopbackServer::Response S3Fake::respond(const LoopbackServer::Request& request)
{
    if (request.method != "PUT")
        return xmlError(405, QStringLiteral("MethodNotAllowed"));
    std::optional<std::pair<int, QByteArray>> failure;
    {
        std::lock_guard lock(mutex_);
        // Counts PUTs that fail or are refused as well as those that are stored.
        ++puts_;
        if (!failures_.empty()) {
            failure = failures_.front();
            failures_.pop_front();
        }
    }
    if (failure)
        return { failure->first, { { "Content-Type", "text/plain" } }, failure->second, 0 };

    const QByteArray rawPath
        = request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    // Decoding and encoding again gives one canonical spelling whatever the client sent: "/a%e4"
    // and "/a%E4" both become "/a%E4".
    const QByteArray decodedPath = QByteArray::fromPercentEncoding(rawPath);
    // The mutex must not be held here, because verify() reaches credentialFor(), which locks it,
    // and std::mutex cannot be locked twice by one thread.
    const QString refusal = verify(request, uriEncode(decodedPath));
    if (!refusal.isEmpty()) {
        std::lock_guard lock(mutex_);
        refusals_.append(refusal);
        // A body that does not match its declared digest is a 400; every other refusal is a 403.
        const int status
            = refusal == QLatin1String("BadDigest") || refusal == QLatin1String("XAmzContentSHA256Mismatch") ? 400
                                                                                                             : 403;
        return xmlError(status, refusal);
    }
    std::lock_guard lock(mutex_);
    // The key is the decoded path without its leading slash, so "/docs/a.txt" is stored as
    // "docs/a.txt". A second PUT to the same key replaces the first object.
    objects_.insert(QString::fromUtf8(decodedPath.mid(1)),
        StoredObject { request.body, request.header("content-type"), request.header("x-obs-acl") });
    return { 200, { { "ETag", "\"" + TestCrypto::md5(request.body).toHex() + "\"" } }, {}, 0 };
}

QString S3Fake::verify(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const
{
    // The client connects to loopback but must still send the bucket's own host name, without a
    // port.
    if (request.header("host") != (bucket_ + "." + endpoint_).toUtf8())
        return QStringLiteral("NoSuchBucket");
    // Content-MD5 is optional, but when sent it must be the base64 digest of the body.
    const QByteArray md5 = request.header("content-md5");
    if (!md5.isEmpty() && md5 != TestCrypto::md5(request.body).toBase64())
        return QStringLiteral("BadDigest");
    const QByteArray authorization = request.header("authorization");
    if (authorization.startsWith("AWS4-HMAC-SHA256 "))
        return verifyV4(request, canonicalUri);
    if (authorization.startsWith("OBS "))
        return verifyObsV2(request, canonicalUri);
    return QStringLiteral("AccessDenied");
}

QString S3Fake::verifyV4(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const
{
    // The captures are, in order, the access key, the date, the region, the signed header names
    // and the signature.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request, ?SignedHeaders=([a-z0-9;-]+), ?Signature=([0-9a-f]{64})$)"));
    const auto match = pattern.match(QString::fromUtf8(request.header("authorization")));
    if (!match.hasMatch())
        return QStringLiteral("AuthorizationHeaderMalformed");
    const std::optional<Credential> credential = credentialFor(match.captured(1));
    if (!credential)
        return QStringLiteral("InvalidAccessKeyId");
    const QByteArray amzDate = request.header("x-amz-date");
    const QDateTime signedAt
        = QDateTime::fromString(QString::fromLatin1(amzDate), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QDateTime utc = signedAt;
    // The parsed time is local although the text is UTC, so this relabels the same digits as UTC
    // without shifting them. Up to 900 seconds either way is accepted.
    utc.setTimeSpec(Qt::UTC);
    if (!signedAt.isValid() || std::abs(utc.secsTo(QDateTime::currentDateTimeUtc())) > 15 * 60)
        return QStringLiteral("RequestTimeTooSkewed");
    // The credential scope must agree with the request: for "20240102T030405Z" its date is
    // "20240102".
    if (match.captured(2).toLatin1() != amzDate.left(8) || match.captured(3) != region_)
        return QStringLiteral("AuthorizationHeaderMalformed");
    // A missing header reads as empty, so it matches only a credential without a token.
    if (request.header("x-amz-security-token") != credential->token.toUtf8())
        return QStringLiteral("InvalidToken");

    const QByteArray payloadHash = request.header("x-amz-content-sha256");
    if (payloadHash != "UNSIGNED-PAYLOAD" && payloadHash != TestCrypto::sha256(request.body).toHex())
        return QStringLiteral("XAmzContentSHA256Mismatch");

    const QByteArrayList signedNames = match.captured(4).toLatin1().split(';');
    // These headers must be covered by the signature, not merely present.
    for (const char* required : { "host", "x-amz-date", "x-amz-content-sha256", "x-amz-security-token" }) {
        if (!signedNames.contains(required))
            return QStringLiteral("AccessDenied");
    }
    QByteArray canonicalHeaders;
    // Headers are taken in the order the client listed them, since that same list is part of the
    // signed text.
    for (const QByteArray& name : signedNames)
        canonicalHeaders += name + ":" + foldBlanks(request.header(name)) + "\n";
    // The empty line after the URI stands for an empty query string, so a request signed with a
    // query does not match.
    const QByteArray canonicalRequest = request.method + "\n" + canonicalUri + "\n\n" + canonicalHeaders + "\n"
        + match.captured(4).toLatin1() + "\n" + payloadHash;
    const QByteArray scope = amzDate.left(8) + "/" + region_.toUtf8() + "/s3/aws4_request";
    const QByteArray stringToSign
        = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + TestCrypto::sha256(canonicalRequest).toHex();
    // The signing key is a chain of HMACs in which each result is the key for the next part: date,
    // region, service, then the closing word.
    QByteArray key = TestCrypto::hmac("SHA256", "AWS4" + credential->secret.toUtf8(), amzDate.left(8));
    for (const QByteArray& part : { region_.toUtf8(), QByteArray("s3"), QByteArray("aws4_request") })
        key = TestCrypto::hmac("SHA256", key, part);
    if (TestCrypto::hmac("SHA256", key, stringToSign).toHex() != match.captured(5).toLatin1())
        return QStringLiteral("SignatureDoesNotMatch");
    return {};
}

QString S3Fake::verifyObsV2(const LoopbackServer::Request& request, const QByteArray& canonicalUri) const
{
    const QByteArray authorization = request.header("authorization").mid(4);
    // A base64 signature contains no colon, so the last one separates it from the access key.
    // Position 0 would mean an empty access key and is refused with the missing colon.
    const qsizetype colon = authorization.lastIndexOf(':');
    if (colon <= 0)
        return QStringLiteral("AccessDenied");
    const std::optional<Credential> credential = credentialFor(QString::fromUtf8(authorization.left(colon)));
    if (!credential)
        return QStringLiteral("InvalidAccessKeyId");
    // This form is accepted only for credentials without a session token.
    if (!credential->token.isEmpty())
        return QStringLiteral("InvalidToken");
    // RFC 1123 with "GMT", which Qt's RFC 2822 reader does not take.
    QDateTime date = QLocale::c().toDateTime(
        QString::fromLatin1(request.header("date")), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // Relabels the parsed digits as the GMT time they are, without shifting them.
    date.setTimeSpec(Qt::UTC);
    if (!date.isValid() || std::abs(date.secsTo(QDateTime::currentDateTimeUtc())) > 15 * 60)
        return QStringLiteral("RequestTimeTooSkewed");
    // The map sorts the headers by name, the order in which they are signed. Header names arrive
    // lower-cased, so the prefix test needs no case handling.
    std::map<QByteArray, QByteArray> obsHeaders;
    for (const auto& [name, value] : request.headers) {
        if (name.startsWith("x-obs-"))
            obsHeaders[name] = value;
    }
    // Absent headers leave their lines empty but keep the line breaks, so the fields keep their
    // places.
    QByteArray stringToSign = request.method + "\n" + request.header("content-md5") + "\n"
        + request.header("content-type") + "\n" + request.header("date") + "\n";
    for (const auto& [name, value] : obsHeaders)
        stringToSign += name + ":" + value + "\n";
    stringToSign += "/" + bucket_.toUtf8() + canonicalUri;
    if (TestCrypto::hmac("SHA1", credential->secret.toUtf8(), stringToSign).toBase64() != authorization.mid(colon + 1))
        return QStringLiteral("SignatureDoesNotMatch");
    return {};
}

} // namespace qel::test
