/*
 * Turns raw JSON values from page messages into typed results, or nothing when a value does not
 * fit. The readers go through the Json helpers and keep no state, so they can be called in any
 * order. listText goes the other way, from ids to text.
 */
#include "qel/Shell/CloudphoneMessageFields.h"

#include "qel/Platform/DecimalText.h"
#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>

namespace qel::CloudphoneMessageFields {

std::optional<QList<qint64>> intList(const QJsonValue& value)
{
    const auto array = Json::asArray(value);
    if (!array)
        return std::nullopt;
    QList<qint64> ids;
    for (const QJsonValue& element : *array) {
        const auto id = Json::asInt(element);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

std::optional<CloudPhoneCommunicator::DeviceOptions> parseDeviceOptions(const QJsonObject& entry)
{
    const auto ip = Json::asString(entry.value(QLatin1String("ip")));
    if (!ip || ip->isEmpty())
        return std::nullopt;
    const QJsonValue portValue = entry.value(QLatin1String("port"));
    // A port sent as text, such as "5555", is refused by asInt and parsed by decimalInteger. Both
    // forms then meet the same range check, which also makes the cast to int lossless.
    std::optional<qint64> port = Json::asInt(portValue);
    if (!port) {
        if (const auto text = Json::asString(portValue))
            port = decimalInteger(*text);
    }
    if (!port || *port < 1 || *port > 65535)
        return std::nullopt;
    return CloudPhoneCommunicator::DeviceOptions { *ip, static_cast<int>(*port),
        CloudPhoneCommunicator::DeviceConnectType::udp };
}

std::optional<QString> deviceIDText(const QJsonValue& value)
{
    if (const auto text = Json::asString(value))
        return text->isEmpty() ? std::nullopt : text;
    // Integers come before other numbers, so 42 gives "42" and 1.5 falls through to the shortest
    // form, "1.5".
    if (const auto id = Json::asInt(value))
        return QString::number(*id);
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

std::optional<QString> entryDeviceIDText(const QJsonObject& entry)
{
    // An empty or wrongly typed "deviceId" also falls through to "deviceid", not just an absent
    // one.
    if (auto text = deviceIDText(entry.value(QLatin1String("deviceId"))))
        return text;
    return deviceIDText(entry.value(QLatin1String("deviceid")));
}

QString listText(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

} // namespace qel::CloudphoneMessageFields
