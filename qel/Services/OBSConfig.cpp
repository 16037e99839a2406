/*
 * Decodes the storage credential and the envelope it arrives in. Both decoders take the same path:
 * readerFor opens the bytes as a JSON object, the reader fetches the fields one by one, and finish
 * decides whether the record may be handed out.
 */
#include "qel/Services/OBSConfig.h"

#include "qel/Platform/Json.h"

namespace qel {

namespace {

std::optional<Json::StrictReader> readerFor(const QByteArray& json, QString* error)
{
    const std::optional<QJsonValue> value = Json::parse(json);
    if (!value || !value->isObject()) {
        // The error pointer is optional and defaults to null in both decoders.
        if (error)
            *error = QStringLiteral("the data is not a JSON object");
        return std::nullopt;
    }
    return Json::StrictReader(value->toObject());
}

// The reads are not checked one by one, so a record may be only partly filled when it gets here.
// It must not be returned by any way that skips this ok() test.
template <typename T> std::optional<T> finish(const Json::StrictReader& reader, T record, QString* error)
{
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return record;
}

} // namespace

std::optional<OBSConfig> OBSConfig::decode(const QByteArray& json, QString* error)
{
    std::optional<Json::StrictReader> reader = readerFor(json, error);
    if (!reader)
        return std::nullopt;
    OBSConfig config;
    config.ak = reader->requiredString(QStringLiteral("ak"));
    config.sk = reader->requiredString(QStringLiteral("sk"));
    config.bucket = reader->requiredString(QStringLiteral("bucket"));
    config.cdn = reader->optionalString(QStringLiteral("cdn"));
    config.endPoint = reader->requiredString(QStringLiteral("endPoint"));
    config.token = reader->requiredString(QStringLiteral("token"));
    config.validSecond = reader->requiredInt(QStringLiteral("validSecond"));
    config.expiredAt = reader->requiredInt(QStringLiteral("expiredAt"));
    return finish(*reader, config, error);
}

std::optional<OBSCredentialEncryptResponse> OBSCredentialEncryptResponse::decode(const QByteArray& json, QString* error)
{
    std::optional<Json::StrictReader> reader = readerFor(json, error);
    if (!reader)
        return std::nullopt;
    OBSCredentialEncryptResponse response;
    response.msg = reader->requiredString(QStringLiteral("msg"));
    response.code = reader->requiredInt(QStringLiteral("code"));
    // Optional so that an envelope without a credential still decodes; handleCredentialReply then
    // treats the absent data as a failure.
    response.data = reader->optionalString(QStringLiteral("data"));
    return finish(*reader, response, error);
}

} // namespace qel
