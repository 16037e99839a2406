#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>

namespace qel {

// The outcome of decoding one value: the value, or the text of the first fault.
template <typename T> struct Decoded {
    std::optional<T> value;
    QString error;

    static Decoded success(T decoded) { return Decoded { std::move(decoded), {} }; }
    static Decoded failure(QString message) { return Decoded { std::nullopt, std::move(message) }; }
    bool ok() const { return value.has_value(); }
};

// How the REST client reads reply bodies: keys with underscores converted from snake
// case before they meet a record's keys ("pc_client_version" matches "pcClientVersion").
namespace JSONDecoding {

QString convertKeyFromSnakeCase(const QString& key);
// Converts the keys of every object in the value, nested ones included.
QJsonValue convertKeysFromSnakeCase(const QJsonValue& value);
// The body as one JSON value with converted keys, or the reason it is not JSON.
Decoded<QJsonValue> parseBody(const QByteArray& body);

template <typename T> Decoded<T> decode(const QByteArray& body)
{
    const Decoded<QJsonValue> parsed = parseBody(body);
    if (!parsed.ok())
        return Decoded<T>::failure(parsed.error);
    return T::decode(*parsed.value);
}

} // namespace JSONDecoding

} // namespace qel
