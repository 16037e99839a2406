/*
 * Computes the authorization headers for object-storage requests in two schemes, an HMAC-SHA1 one
 * marked "OBS" and AWS Signature Version 4. obsV2Headers and signV4Headers tie the helpers
 * together: they build a text from the parts of the request, sign it with the credential's secret
 * and return headers to send. Nothing is kept between calls, so the date and the other values
 * passed in must be the ones the request really carries, or the signatures will not match.
 */
#include "qel/Services/ObjectStorageSigner.h"

#include "qel/Services/Digest.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qel {

namespace {

const QString kAlgorithm = QStringLiteral("AWS4-HMAC-SHA256");
const QString kService = QStringLiteral("s3");

// canonicalHeaders and signedHeaders both sort through here, which keeps the header lines and the
// list of names in the same order. The stable sort leaves repeated names in the order given.
HeaderList sortedByLowerName(const HeaderList& headers)
{
    HeaderList sorted;
    for (const auto& [name, value] : headers)
        sorted.append({ name.toLower(), value });
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return sorted;
}

} // namespace

QString ObjectStorageSigner::mimeType(const QString& path)
{
    static const QHash<QString, QString> types {
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "png", "image/png" },
        { "gif", "image/gif" },
        { "pdf", "application/pdf" },
        { "txt", "text/plain" },
        { "html", "text/html" },
        { "json", "application/json" },
        { "xml", "application/xml" },
        { "zip", "application/zip" },
        { "apk", "application/vnd.android.package-archive" },
        { "mp4", "video/mp4" },
        { "mp3", "audio/mpeg" },
    };
    // Only the last suffix counts, in any case: "Photo.JPG" gives image/jpeg, while "a.tar.gz" is
    // looked up as "gz" and gets the general type.
    return types.value(QFileInfo(path).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

QString ObjectStorageSigner::region(const QString& endpoint)
{
    // The region is the second label of the host name: "obs.region-1.example" gives "region-1". A
    // name without a dot gets the default.
    const QStringList parts = endpoint.split(QLatin1Char('.'));
    return parts.size() >= 2 ? parts.at(1) : QStringLiteral("cn-north-4");
}

QString ObjectStorageSigner::sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(Digest::sha256(data).toHex());
}

QByteArray ObjectStorageSigner::hmacSHA256(const QByteArray& key, const QByteArray& message)
{
    return Digest::hmacSha256(key, message);
}

QString ObjectStorageSigner::contentMD5(const QByteArray& body)
{
    // Content-MD5 is the Base64 of the raw digest, not of its hex text.
    return QString::fromLatin1(Digest::md5(body).toBase64());
}

// Letters, digits and "-._~" stay, everything else is encoded as UTF-8 bytes. That includes the
// slash, "a b/c" giving "a%20b%2Fc", so a key with folders has to be passed one segment at a time.
QString ObjectStorageSigner::encodeKeySegment(const QString& segment)
{
    return QString::fromLatin1(segment.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

QString ObjectStorageSigner::obsV2StringToSign(const QString& method, const QString& contentMD5,
    const QString& contentType, const QString& date, const HeaderList& obsHeaders, const QString& canonicalResource)
{
    QString canonical;
    for (const auto& [name, value] : sortedByLowerName(obsHeaders)) {
        // Other headers are left out of the signed text. Each line brings its own line feed, so
        // with no such header the resource follows the date line directly.
        if (name.startsWith(QLatin1String("x-obs-")))
            canonical += name + QLatin1Char(':') + value + QLatin1Char('\n');
    }
    // An empty MD5 or content type still takes up its line; leaving the line out would shift the
    // fields after it.
    return method + QLatin1Char('\n') + contentMD5 + QLatin1Char('\n') + contentType + QLatin1Char('\n') + date
        + QLatin1Char('\n') + canonical + canonicalResource;
}

QString ObjectStorageSigner::obsV2Signature(const QString& secret, const QString& stringToSign)
{
    return QString::fromLatin1(Digest::hmacSha1(secret.toUtf8(), stringToSign.toUtf8()).toBase64());
}

// The obsHeaders are signed but not returned, so the caller has to set them on the request itself.
// The credential's token is not used here either.
HeaderList ObjectStorageSigner::obsV2Headers(const QString& method, const QString& objectKey,
    const QString& contentType, const QString& contentMD5, const QString& date, const OBSConfig& credential,
    const HeaderList& obsHeaders)
{
    const QString resource = QLatin1Char('/') + credential.bucket + QLatin1Char('/') + objectKey;
    const QString toSign = obsV2StringToSign(method, contentMD5, contentType, date, obsHeaders, resource);
    HeaderList headers { { QStringLiteral("Date"), date },
        { QStringLiteral("Authorization"),
            QStringLiteral("OBS ") + credential.ak + QLatin1Char(':') + obsV2Signature(credential.sk, toSign) } };
    if (!contentType.isEmpty())
        headers.append({ QStringLiteral("Content-Type"), contentType });
    if (!contentMD5.isEmpty())
        headers.append({ QStringLiteral("Content-MD5"), contentMD5 });
    return headers;
}

QString ObjectStorageSigner::canonicalHeaders(const HeaderList& headers)
{
    // The store trims each value and folds every run of blanks inside it to one before it
    // computes the signature it compares with ours.
    QStringList lines;
    for (const auto& [name, value] : sortedByLowerName(headers))
        lines.append(name + QLatin1Char(':') + value.simplified());
    return lines.join(QLatin1Char('\n'));
}

QString ObjectStorageSigner::signedHeaders(const HeaderList& headers)
{
    QStringList names;
    for (const auto& header : sortedByLowerName(headers))
        names.append(header.first);
    return names.join(QLatin1Char(';'));
}

QString ObjectStorageSigner::canonicalRequest(const QString& method, const QString& canonicalUri,
    const QString& canonicalQuery, const HeaderList& headers, const QString& payloadHash)
{
    // canonicalHeaders ends without a line feed, so the empty element makes the blank line that
    // the format requires between the headers and their names.
    return QStringList { method, canonicalUri, canonicalQuery, canonicalHeaders(headers), QString(),
        signedHeaders(headers), payloadHash }
        .join(QLatin1Char('\n'));
}

QString ObjectStorageSigner::credentialScope(const QString& amzDate, const QString& region)
{
    // The first 8 characters of the time stamp are the day: "20261219T140742Z" and "cn-north-4"
    // give "20261219/cn-north-4/s3/aws4_request".
    return amzDate.left(8) + QLatin1Char('/') + region + QLatin1Char('/') + kService + QStringLiteral("/aws4_request");
}

QString ObjectStorageSigner::v4StringToSign(
    const QString& amzDate, const QString& scope, const QString& canonicalRequest)
{
    return QStringList { kAlgorithm, amzDate, scope, sha256Hex(canonicalRequest.toUtf8()) }.join(QLatin1Char('\n'));
}

// Each HMAC result is the key of the next one: day, region, service, then the closing word. The
// key thus holds for one day and region, which must be the same as in the credential scope.
QByteArray ObjectStorageSigner::v4SigningKey(const QString& secret, const QString& amzDate, const QString& region)
{
    const QByteArray dateKey = hmacSHA256(("AWS4" + secret).toUtf8(), amzDate.left(8).toUtf8());
    const QByteArray regionKey = hmacSHA256(dateKey, region.toUtf8());
    const QByteArray serviceKey = hmacSHA256(regionKey, kService.toUtf8());
    return hmacSHA256(serviceKey, QByteArrayLiteral("aws4_request"));
}

QString ObjectStorageSigner::v4Signature(
    const QString& secret, const QString& amzDate, const QString& region, const QString& stringToSign)
{
    return QString::fromLatin1(hmacSHA256(v4SigningKey(secret, amzDate, region), stringToSign.toUtf8()).toHex());
}

HeaderList ObjectStorageSigner::signV4Headers(const QString& method, const QString& objectKey,
    const QString& contentType, const QString& contentMD5, const std::optional<QString>& bodyHash,
    const OBSConfig& credential, const QString& amzDate)
{
    const QString regionName = region(credential.endPoint);
    const QString scope = credentialScope(amzDate, regionName);
    // Without a body hash this literal takes its place. The same value goes into the
    // x-amz-content-sha256 header and the canonical request, and the two have to agree.
    const QString payloadHash = bodyHash.value_or(QStringLiteral("UNSIGNED-PAYLOAD"));
    // The bucket is put in front of the endpoint, so endPoint has to be a bare host name without a
    // scheme.
    HeaderList headers { { QStringLiteral("Host"), credential.bucket + QLatin1Char('.') + credential.endPoint },
        { QStringLiteral("x-amz-date"), amzDate }, { QStringLiteral("x-amz-content-sha256"), payloadHash },
        { QStringLiteral("x-amz-security-token"), credential.token } };
    // The optional headers are added before the canonical request is built, so that they are
    // signed too.
    if (!contentType.isEmpty())
        headers.append({ QStringLiteral("Content-Type"), contentType });
    if (!contentMD5.isEmpty())
        headers.append({ QStringLiteral("Content-MD5"), contentMD5 });
    // The object key enters the path as it is, so it must already be encoded the way the URL sends
    // it. The query is signed as empty.
    const QString request = canonicalRequest(method, QLatin1Char('/') + objectKey, QString(), headers, payloadHash);
    const QString signature = v4Signature(credential.sk, amzDate, regionName, v4StringToSign(amzDate, scope, request));
    // The names are collected before Authorization joins the list, so they match the headers that
    // the signature covers.
    headers.append({ QStringLiteral("Authorization"),
        kAlgorithm + QStringLiteral(" Credential=") + credential.ak + QLatin1Char('/') + scope
            + QStringLiteral(", SignedHeaders=") + signedHeaders(headers) + QStringLiteral(", Signature=")
            + signature });
    return headers;
}

} // namespace qel
