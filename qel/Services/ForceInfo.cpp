#include "qel/Services/ForceInfo.h"

#include "qel/Platform/Json.h"
#include "qel/Services/RecordCoding.h"

namespace qel {

Decoded<ForceInfo> ForceInfo::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return Decoded<ForceInfo>::failure(QStringLiteral("A release record is not an object."));
    Json::StrictReader reader(value.toObject());
    ForceInfo info;
    info.NVERSION = reader.optionalInt(QStringLiteral("NVERSION"));
    info.webPublishTime = reader.optionalString(QStringLiteral("webPublishTime"));
    info.pcClientVersion = reader.optionalString(QStringLiteral("pcClientVersion"));
    info.pcClientDownload = reader.optionalString(QStringLiteral("pcClientDownload"));
    info.pcClientWebVersion = reader.optionalString(QStringLiteral("pcClientWebVersion"));
    info.pcClientPublishTime = reader.optionalString(QStringLiteral("pcClientPublishTime"));
    info.pcClientWebDownload = reader.optionalString(QStringLiteral("pcClientWebDownload"));
    info.pcClientUpdateContent = reader.optionalString(QStringLiteral("pcClientUpdateContent"));
    info.pcClientSHA256 = reader.optionalString(QStringLiteral("pcClientSHA256"));
    info.pcClientIsMandatory = reader.optionalBool(QStringLiteral("pcClientIsMandatory"));
    if (!reader.ok())
        return Decoded<ForceInfo>::failure(reader.error());
    return Decoded<ForceInfo>::success(std::move(info));
}

QJsonObject ForceInfo::toJson() const
{
    QJsonObject object;
    RecordCoding::put(object, QStringLiteral("NVERSION"), NVERSION);
    RecordCoding::put(object, QStringLiteral("webPublishTime"), webPublishTime);
    RecordCoding::put(object, QStringLiteral("pcClientVersion"), pcClientVersion);
    RecordCoding::put(object, QStringLiteral("pcClientDownload"), pcClientDownload);
    RecordCoding::put(object, QStringLiteral("pcClientWebVersion"), pcClientWebVersion);
    RecordCoding::put(object, QStringLiteral("pcClientPublishTime"), pcClientPublishTime);
    RecordCoding::put(object, QStringLiteral("pcClientWebDownload"), pcClientWebDownload);
    RecordCoding::put(object, QStringLiteral("pcClientUpdateContent"), pcClientUpdateContent);
    RecordCoding::put(object, QStringLiteral("pcClientSHA256"), pcClientSHA256);
    RecordCoding::put(object, QStringLiteral("pcClientIsMandatory"), pcClientIsMandatory);
    return object;
}

} // namespace qel
