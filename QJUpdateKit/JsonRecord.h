#pragma once

#include "qel/Platform/Error.h"
#include "qel/Platform/Json.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace qel {

// Decodes a record from one JSON object with a strict reader: `read(reader, record)` takes
// the members; a member missing or of the wrong type fails the whole record.
template <typename Record, typename Read>
std::variant<Record, Error> decodeJsonRecord(const QByteArray& json, const QString& recordName, Read read)
{
    const auto failure = [](const QString& reason) {
        return Error(QStringLiteral("JSONDecoder"), 1, QStringLiteral("数据格式不正确：") + reason);
    };
    const auto value = Json::parse(json);
    if (!value || !value->isObject())
        return failure(recordName + QStringLiteral(" 不是 JSON 对象"));
    Json::StrictReader reader(value->toObject());
    Record record;
    read(reader, record);
    if (!reader.ok())
        return failure(reader.error());
    return record;
}

} // namespace qel
