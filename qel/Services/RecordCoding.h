#pragma once

#include "qel/Platform/Json.h"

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

} // namespace qel::RecordCoding
