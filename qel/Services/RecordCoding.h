#pragma once

#include "qel/Platform/Json.h"
#include "qel/Services/JSONDecoding.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Reading and writing the optional scalar members of a record. Reading is strict (see
// Json::StrictReader); writing leaves absent members out, never null.
namespace qel::RecordCoding {

inline void get(Json::StrictReader& reader, const QString& key, std::optional<bool>& member)
{
    member = reader.optionalBool(key);
}
inline void get(Json::StrictReader& reader, const QString& key, std::optional<qint64>& member)
{
    member = reader.optionalInt(key);
}
inline void get(Json::StrictReader& reader, const QString& key, std::optional<QString>& member)
{
    member = reader.optionalString(key);
}

template <typename T> void put(QJsonObject& object, const QString& key, const std::optional<T>& member)
{
    if (member)
        object.insert(key, QJsonValue(*member));
}

template <typename T> void put(Json::OrderedObject& object, const QString& key, const std::optional<T>& member)
{
    if (member)
        object.add(key, QJsonValue(*member));
}

// Decodes a record whose members are all optional scalars; `forEachMember(record, visit)`
// visits each member with its key.
template <typename Record, typename ForEachMember>
Result<Record> decode(const QJsonValue& value, const QString& notAnObject, ForEachMember forEachMember)
{
    if (!value.isObject())
        return Json::decodingError(notAnObject);
    Json::StrictReader reader(value.toObject());
    Record record;
    forEachMember(record, [&reader](const QString& key, auto& member) { get(reader, key, member); });
    if (!reader.ok())
        return Json::decodingError(reader.error());
    return record;
}

} // namespace qel::RecordCoding
