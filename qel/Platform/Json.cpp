/*
 * Converts between JSON and C++ values without silent type changes. The as... functions return
 * nothing for a value of another type, and both StrictReader and the ...Or functions build on
 * them: the reader remembers the first problem, while the others put a fallback in its place.
 * Going the other way, compact() turns a value into text and OrderedObject joins such texts in the
 * order they were added.
 */
#include "qel/Platform/Json.h"

#include <QJsonDocument>

namespace qel::Json {

std::optional<QString> asString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> asInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers within int64 are kept exactly (never through a double, which holds only 53
    // bits); a whole double within range counts too. Anything else gives the default, so
    // two different defaults tell it apart.
    const qint64 integer = value.toInteger(0);
    if (integer != value.toInteger(1))
        return std::nullopt;
    return integer;
}

std::optional<double> asDouble(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<bool> asBool(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QJsonObject> asObject(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QJsonArray> asArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

Error decodingError(const QString& description)
{
    return Error(QStringLiteral("DecodingError"), 0, description);
}

StrictReader::StrictReader(QJsonObject object)
    : object_(std::move(object))
{
}

// Missing and null are treated alike, and are an error only for a required key. A value of the
// wrong type is an error even for an optional key, so an empty result alone does not tell the two
// cases apart.
template <typename T, typename Convert>
std::optional<T> StrictReader::read(const QString& key, bool required, const char* typeName, Convert convert)
{
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(QStringLiteral("missing \"%1\"").arg(key));
        return std::nullopt;
    }
    auto converted = convert(value);
    if (!converted)
        fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(typeName)));
    return converted;
}

void StrictReader::fail(const QString& message)
{
    // Only the first problem is kept; reading can go on after it without hiding the original
    // cause.
    if (error_.isEmpty())
        error_ = message;
}

std::optional<QString> StrictReader::optionalString(const QString& key)
{
    return read<QString>(key, false, "a string", asString);
}
std::optional<qint64> StrictReader::optionalInt(const QString& key)
{
    return read<qint64>(key, false, "an integer", asInt);
}
std::optional<double> StrictReader::optionalDouble(const QString& key)
{
    return read<double>(key, false, "a number", asDouble);
}
std::optional<bool> StrictReader::optionalBool(const QString& key)
{
    return read<bool>(key, false, "a boolean", asBool);
}
std::optional<QJsonObject> StrictReader::optionalObject(const QString& key)
{
    return read<QJsonObject>(key, false, "an object", asObject);
}
std::optional<QJsonArray> StrictReader::optionalArray(const QString& key)
{
    return read<QJsonArray>(key, false, "an array", asArray);
}
// The required readers return an empty or zero default after a failure, which looks like a real
// value; only error_ shows the difference.
QString StrictReader::requiredString(const QString& key)
{
    return read<QString>(key, true, "a string", asString).value_or(QString());
}
qint64 StrictReader::requiredInt(const QString& key)
{
    return read<qint64>(key, true, "an integer", asInt).value_or(0);
}
double StrictReader::requiredDouble(const QString& key)
{
    return read<double>(key, true, "a number", asDouble).value_or(0);
}
bool StrictReader::requiredBool(const QString& key)
{
    return read<bool>(key, true, "a boolean", asBool).value_or(false);
}
QJsonObject StrictReader::requiredObject(const QString& key)
{
    return read<QJsonObject>(key, true, "an object", asObject).value_or(QJsonObject());
}
QJsonArray StrictReader::requiredArray(const QString& key)
{
    return read<QJsonArray>(key, true, "an array", asArray).value_or(QJsonArray());
}

// A missing key gives an undefined value, which fails the type test, so missing, null and wrongly
// typed members all end in the fallback.
QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback)
{
    return asString(object.value(key)).value_or(fallback);
}
qint64 intOr(const QJsonObject& object, const QString& key, qint64 fallback)
{
    return asInt(object.value(key)).value_or(fallback);
}
double doubleOr(const QJsonObject& object, const QString& key, double fallback)
{
    return asDouble(object.value(key)).value_or(fallback);
}
bool boolOr(const QJsonObject& object, const QString& key, bool fallback)
{
    return asBool(object.value(key)).value_or(fallback);
}
QJsonObject objectOr(const QJsonObject& object, const QString& key)
{
    return asObject(object.value(key)).value_or(QJsonObject());
}
QJsonArray arrayOr(const QJsonObject& object, const QString& key)
{
    return asArray(object.value(key)).value_or(QJsonArray());
}

std::optional<QJsonValue> parse(const QByteArray& text)
{
    // QJsonDocument holds only objects and arrays: wrap the text in an array of one.
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // The size check rejects text that is valid only inside the brackets: "1,2" gives two elements
    // and empty text gives none, while "5" gives exactly one.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

QByteArray compact(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A simple value is wrapped in an array as well, and its brackets are then cut off: the string
    // a becomes ["a"], five bytes, of which the middle three remain, quotes included.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The value is turned into text at once, so later changes to it have no effect. Keys are not
// compared: adding one twice writes it twice. Returning the object allows chained calls.
OrderedObject& OrderedObject::add(const QString& key, const QJsonValue& value)
{
    members_.emplace_back(key, compact(value));
    return *this;
}

OrderedObject& OrderedObject::add(const QString& key, const OrderedObject& value)
{
    members_.emplace_back(key, value.toJson());
    return *this;
}

OrderedObject& OrderedObject::add(const QString& key, const std::vector<OrderedObject>& values)
{
    // The elements are already finished JSON, so they are joined as they are; passing them through
    // QJsonArray would lose their member order. An empty list gives "[]".
    QByteArray array("[");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            array += ',';
        array += values[i].toJson();
    }
    array += ']';
    members_.emplace_back(key, array);
    return *this;
}

// Adding "b" with 1 and then "a" with 2 gives {"b":1,"a":2}, whereas QJsonObject would sort the
// keys.
QByteArray OrderedObject::toJson() const
{
    QByteArray out("{");
    for (size_t i = 0; i < members_.size(); ++i) {
        if (i)
            out += ',';
        // The key goes through compact() to get its quotes and escapes; the member's value is
        // already JSON text and must not be escaped again.
        out += compact(QJsonValue(members_[i].first));
        out += ':';
        out += members_[i].second;
    }
    out += '}';
    return out;
}

} // namespace qel::Json
