#pragma once

#include "qel/Platform/Error.h"
#include "qel/Platform/Json.h"

#include <QJsonArray>
#include <QPointF>

#include <optional>

// Strict readers of the key-mapping documents' number types, over Json::StrictReader:
// a value out of the type's range is a wrong type.
namespace qel::KeyMappingJson {

std::optional<quint16> optionalKeyCode(Json::StrictReader& reader, const QString& key);
std::optional<int> optionalInt(Json::StrictReader& reader, const QString& key);
// The conversion alone, for values that are not read through a reader.
std::optional<int> asInt(const QJsonValue& value);

// The error of a document that does not decode: bad JSON syntax, a missing key or a wrong type.
Error decodingError(const QString& detail);

// A whole document that must be one JSON object; `what` names it in the error.
Result<QJsonObject> parseObject(const QByteArray& data, const QString& what);

// A point written as the array [x, y].
QJsonArray pointArray(QPointF point);
std::optional<QPointF> pointFromArray(const QJsonValue& value);

} // namespace qel::KeyMappingJson
