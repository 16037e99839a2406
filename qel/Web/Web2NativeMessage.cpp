/*
 * Turns the page's JSON into a message. Text is parsed first and then takes the same path as a
 * ready object, so one rule on "type" covers both.
 */
#include "qel/Web/Web2NativeMessage.h"

#include "qel/Platform/Json.h"

#include <QJsonDocument>

namespace qel {

std::optional<Web2NativeMessage> Web2NativeMessage::fromJsonString(const QString& jsonString)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonString.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromDictionary(document.object());
}

std::optional<Web2NativeMessage> Web2NativeMessage::fromDictionary(const QJsonObject& dictionary)
{
    // Each member looked up once.
    const auto typeAt = dictionary.constFind(QLatin1String("type"));
    if (typeAt == dictionary.constEnd() || !typeAt->isString())
        return std::nullopt;
    Web2NativeMessage message;
    message.type = typeAt->toString();
    message.macrequestid = Json::asString(dictionary.value(QLatin1String("macrequestid")));
    // Found by key rather than by value, so {"data":null} stores null while a missing key keeps
    // the default empty object.
    if (const auto dataAt = dictionary.constFind(QLatin1String("data")); dataAt != dictionary.constEnd())
        message.data = *dataAt;
    return message;
}

std::optional<qint64> Web2NativeMessage::deviceId() const
{
    // Data that is not an object becomes an empty one here, so both lookups simply find no id.
    const QJsonObject object = data.toObject();
    if (auto id = Json::asInt(object.value(QLatin1String("deviceId"))))
        return id;
    return Json::asInt(object.value(QLatin1String("deviceid")));
}

} // namespace qel
