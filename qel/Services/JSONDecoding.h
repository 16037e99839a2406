#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace qel {

// How the REST client reads reply bodies: keys with underscores converted from snake
// case before they meet a record's keys ("pc_client_version" matches "pcClientVersion").
namespace JSONDecoding {

QString convertKeyFromSnakeCase(const QString& key);
// Converts the keys of every object in the value, nested ones included.
QJsonValue convertKeysFromSnakeCase(const QJsonValue& value);
// The body as one JSON value with converted keys, or the reason it is not JSON.
Result<QJsonValue> parseBody(const QByteArray& body);

template <typename T> Result<T> decode(const QByteArray& body)
{
    const Result<QJsonValue> parsed = parseBody(body);
    if (const Error* error = failure(parsed))
        return *error;
    return T::decode(std::get<QJsonValue>(parsed));
}

} // namespace JSONDecoding

} // namespace qel
