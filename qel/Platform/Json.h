#pragma once

#include "qel/Platform/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace qel::Json {

// Value conversions of the strict readers: a wrong type gives nothing.
// An integer is an integral number within int64; a boolean is only true or false.
std::optional<QString> asString(const QJsonValue& value);
std::optional<qint64> asInt(const QJsonValue& value);
std::optional<double> asDouble(const QJsonValue& value);
std::optional<bool> asBool(const QJsonValue& value);
std::optional<QJsonObject> asObject(const QJsonValue& value);
std::optional<QJsonArray> asArray(const QJsonValue& value);

// The error of a document that does not decode: bad syntax, a missing member or a wrong type,
// as `description` says.
Error decodingError(const QString& description);

// Strict decoding of one object: absent or null is "absent"; a present value of the
// wrong type, or an absent required field, is an error. The first error is kept.
class StrictReader {
public:
    explicit StrictReader(QJsonObject object);

    std::optional<QString> optionalString(const QString& key);
    std::optional<qint64> optionalInt(const QString& key);
    std::optional<double> optionalDouble(const QString& key);
    std::optional<bool> optionalBool(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);
    std::optional<QJsonArray> optionalArray(const QString& key);

    QString requiredString(const QString& key);
    qint64 requiredInt(const QString& key);
    double requiredDouble(const QString& key);
    bool requiredBool(const QString& key);
    QJsonObject requiredObject(const QString& key);
    QJsonArray requiredArray(const QString& key);

    // Records an error found by the caller (an enum value out of range, say).
    void fail(const QString& message);
    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QJsonObject& object() const { return object_; }

private:
    template <typename T, typename Convert>
    std::optional<T> read(const QString& key, bool required, const char* typeName, Convert convert);

    QJsonObject object_;
    QString error_;
};

// Lenient readers: a missing or mistyped field gives the default.
QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback = {});
qint64 intOr(const QJsonObject& object, const QString& key, qint64 fallback = 0);
double doubleOr(const QJsonObject& object, const QString& key, double fallback = 0);
bool boolOr(const QJsonObject& object, const QString& key, bool fallback = false);
QJsonObject objectOr(const QJsonObject& object, const QString& key);
QJsonArray arrayOr(const QJsonObject& object, const QString& key);

// Any JSON text, a bare scalar included; nothing when it is not exactly one valid value.
std::optional<QJsonValue> parse(const QByteArray& text);
// Compact JSON text of any value (object keys in Qt's sorted order).
QByteArray compact(const QJsonValue& value);

// An object written with its keys in insertion order, for encodings whose key order is fixed.
class OrderedObject {
public:
    OrderedObject& add(const QString& key, const QJsonValue& value);
    OrderedObject& add(const QString& key, const OrderedObject& value);
    // An array of ordered objects, each keeping its own key order.
    OrderedObject& add(const QString& key, const std::vector<OrderedObject>& values);
    bool isEmpty() const { return members_.empty(); }
    QByteArray toJson() const;

private:
    std::vector<std::pair<QString, QByteArray>> members_;
};

} // namespace qel::Json
