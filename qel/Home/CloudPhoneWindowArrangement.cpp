/*
 * Decodes the stored tiling text all or nothing: one missing key, one wrong type or a row size
 * below 1 gives the complete defaults, not a mix of read and default values.
 */
#include "qel/Home/CloudPhoneWindowArrangement.h"

#include "qel/Platform/Json.h"

namespace qel {

CloudPhoneWindowArrangement parseArrangement(const std::optional<QString>& json)
{
    const CloudPhoneWindowArrangement defaults;
    if (!json)
        return defaults;
    const std::optional<QJsonValue> value = Json::parse(json->toUtf8());
    if (!value || !value->isObject())
        return defaults;
    // Failures collect in the reader, so one check after the four reads is enough.
    Json::StrictReader reader(value->toObject());
    CloudPhoneWindowArrangement decoded;
    decoded.eachRowSize = reader.requiredInt(QStringLiteral("eachRowSize"));
    decoded.autoSize = reader.requiredBool(QStringLiteral("autoSize"));
    decoded.notAllowExceScreen = reader.requiredBool(QStringLiteral("notAllowExceScreen"));
    decoded.showAtMainWindow = reader.requiredBool(QStringLiteral("showAtMainWindow"));
    if (!reader.ok() || decoded.eachRowSize < 1)
        return defaults;
    return decoded;
}

} // namespace qel
