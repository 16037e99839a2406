#pragma once

#include "qel/Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Writing the optional members of a record: absent members are left out, never null.
namespace qel::RecordCoding {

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
