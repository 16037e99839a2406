#pragma once

#include "qel/Services/OBSConfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qel {

// Header name and value pairs, in the order they are put on a request.
using HeaderList = QList<QPair<QString, QString>>;

// Authorisation of object-storage requests: the OBS V2 header signature (HMAC-SHA1) for a
// plain key pair, AWS Signature Version 4 (HMAC-SHA256, service "s3") for a credential
// with a security token, and the small helpers both need.
//
// Object keys are taken as they appear in the request's address: percent-encoded with
// `encodeKeySegment`, segments joined by "/". The same text then enters the address, the
// canonical request and the canonical resource, so what is signed is what is sent.
class ObjectStorageSigner {
public:
    ObjectStorageSigner() = delete;

    static QString mimeType(const QString& path);
    static QString region(const QString& endpoint);
    static QString sha256Hex(const QByteArray& data);
    static QByteArray hmacSHA256(const QByteArray& key, const QByteArray& message);
    // Base64 of the MD5 digest of the body.
    static QString contentMD5(const QByteArray& body);
    // Every UTF-8 byte except A-Z, a-z, 0-9, "-", "_", "." and "~" as %XX (upper-case hex);
    // "/" is encoded too, so a segment can never split into two.
    static QString encodeKeySegment(const QString& segment);

    // OBS V2: the parts of the string to sign joined by line feeds; `obsHeaders` are the
    // request's x-obs- headers, each entered as "name:value" and a line feed.
    static QString obsV2StringToSign(const QString& method, const QString& contentMD5, const QString& contentType,
        const QString& date, const HeaderList& obsHeaders, const QString& canonicalResource);
    // Base64 of HMAC-SHA1 over the string to sign, keyed with the secret.
    static QString obsV2Signature(const QString& secret, const QString& stringToSign);
    // "Date", "Authorization", then "Content-Type" and "Content-MD5" when not empty.
    static HeaderList obsV2Headers(const QString& method, const QString& objectKey, const QString& contentType,
        const QString& contentMD5, const QString& date, const OBSConfig& credential, const HeaderList& obsHeaders);

    // Signature Version 4 core, general enough for any header set.
    static QString canonicalHeaders(const HeaderList& headers);
    static QString signedHeaders(const HeaderList& headers);
    static QString canonicalRequest(const QString& method, const QString& canonicalUri, const QString& canonicalQuery,
        const HeaderList& headers, const QString& payloadHash);
    static QString credentialScope(const QString& amzDate, const QString& region);
    static QString v4StringToSign(const QString& amzDate, const QString& scope, const QString& canonicalRequest);
    static QByteArray v4SigningKey(const QString& secret, const QString& amzDate, const QString& region);
    static QString v4Signature(
        const QString& secret, const QString& amzDate, const QString& region, const QString& stringToSign);

    // "Host", "x-amz-date", "x-amz-content-sha256", "x-amz-security-token", "Content-Type"
    // and "Content-MD5" when not empty, then "Authorization". `payloadHash` is the body's
    // sha256Hex; without one the payload is "UNSIGNED-PAYLOAD".
    static HeaderList signV4Headers(const QString& method, const QString& objectKey, const QString& contentType,
        const QString& contentMD5, const std::optional<QString>& payloadHash, const OBSConfig& credential,
        const QString& amzDate);
};

} // namespace qel
