/*
 * Parses a reply body and rewrites its object keys from snake case to camel case, through nested
 * objects and arrays, before a record reads them.
 */
#include "qel/Services/JSONDecoding.h"

#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qel::JSONDecoding {

QString convertKeyFromSnakeCase(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    // A key that is empty or all underscores ends here, which also guarantees that the backward
    // scan below meets another character.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (key[last] == QLatin1Char('_'))
        --last;
    const QString middle = key.mid(first, last - first + 1);
    // Without an inner underscore the capitals survive, so "pcClientSHA256" stays as it is, while
    // "pc_client_SHA256" turns into "pcClientSha256".
    if (!middle.contains(QLatin1Char('_')))
        return key;
    const QStringList parts = middle.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString joined = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i)
        joined += parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
    // Outer underscores are put back: "_web_time_" gives "_webTime_".
    return key.left(first) + joined + key.mid(last + 1);
}

QJsonValue convertKeysFromSnakeCase(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray converted;
        for (const QJsonValue& element : value.toArray())
            converted.append(convertKeysFromSnakeCase(element));
        return converted;
    }
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    QJsonObject converted;
    // QJsonObject iterates in sorted key order, so "pcClient" comes before "pc_client" and wins.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = convertKeyFromSnakeCase(it.key());
        // Two keys that convert alike: the first one seen stays.
        if (!converted.contains(key))
            converted.insert(key, convertKeysFromSnakeCase(it.value()));
    }
    return converted;
}

Result<QJsonValue> parseBody(const QByteArray& body)
{
    const std::optional<QJsonValue> parsed = Json::parse(body);
    if (!parsed)
        return Json::decodingError(QStringLiteral("The data is not valid JSON."));
    return convertKeysFromSnakeCase(*parsed);
}

} // namespace qel::JSONDecoding
