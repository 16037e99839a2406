#include "qel/Web/Native2WebMessage.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace qel {

bool isValidJSONValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return isValidJSONValue(v); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return isValidJSONValue(v); });
    }
    default:
        return true;
    }
}

std::optional<QString> Native2WebMessage::toJSONString() const
{
    QJsonObject object { { QStringLiteral("type"), type }, { QStringLiteral("data"), data } };
    if (macrequestid)
        object.insert(QStringLiteral("macrequestid"), *macrequestid);
    if (deviceId)
        object.insert(QStringLiteral("deviceId"), *deviceId);
    // Checked on the record's own data: inserting undefined into an object would drop the member.
    if (!isValidJSONValue(data))
        return std::nullopt;
    return QString::fromUtf8(Json::compact(object));
}

std::optional<QString> Native2WebMessage::javaScriptCall() const
{
    auto json = toJSONString();
    if (!json)
        return std::nullopt;
    QString escaped = *json;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QStringLiteral("window.receiveNativeMessage('") + escaped + QStringLiteral("')");
}

} // namespace qel
