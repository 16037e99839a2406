/*
 * Reads values out of a page message's data and turns whole messages back into JSON. The readers
 * report a wrong shape as an empty or missing value, while object and quotedText describe the same
 * message, one as an object and one as text.
 */
#include "qel/Shell/WebMessageData.h"

#include "qel/Platform/Json.h"

namespace qel::WebMessageData {

QJsonObject dictionary(const Web2NativeMessage& message)
{
    return message.data.isObject() ? message.data.toObject() : QJsonObject();
}

// One bad element rejects the whole list: [{}, 3] gives nothing, while [] gives an empty list.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

std::optional<qint64> entryDeviceId(const QJsonObject& entry)
{
    // Presence decides, not type: a null "deviceId" still hides a numeric "deviceid".
    const QString key
        = entry.contains(QLatin1String("deviceId")) ? QStringLiteral("deviceId") : QStringLiteral("deviceid");
    return Json::asInt(entry.value(key));
}

QJsonObject object(const Web2NativeMessage& message)
{
    QJsonObject object { { QStringLiteral("type"), message.type }, { QStringLiteral("data"), message.data } };
    if (message.macrequestid)
        object.insert(QStringLiteral("macrequestid"), *message.macrequestid);
    return object;
}

QList<JsonMember> members(const Web2NativeMessage& message)
{
    // In the order the object keeps its keys.
    if (message.macrequestid)
        return { { QLatin1String("data"), message.data }, { QLatin1String("macrequestid"), *message.macrequestid },
            { QLatin1String("type"), message.type } };
    return { { QLatin1String("data"), message.data }, { QLatin1String("type"), message.type } };
}

QString quotedText(const Web2NativeMessage& message)
{
    return quotedJsonObject(members(message));
}

} // namespace qel::WebMessageData
