/*
 * Reads the number and point types of key-mapping documents and builds their decoding errors.
 * Integers are read as 64-bit values and then narrowed, so an oversized number is refused instead
 * of wrapping. Readers that take a StrictReader record a range error in it, so callers must check
 * ok() before trusting the result; asInt and pointFromArray report failure only by returning
 * nothing.
 */
#include "qel/KeyMapping/Plan/KeyMappingJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace qel::KeyMappingJson {

namespace {

template <typename T> std::optional<T> inRange(std::optional<qint64> value)
{
    // The test comes before the cast, which would otherwise wrap: for quint16, 65535 passes, while
    // 65536 and -1 give nothing.
    if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(*value);
}

template <typename T> std::optional<T> readInRange(Json::StrictReader& reader, const QString& key, const char* what)
{
    const std::optional<qint64> value = reader.optionalInt(key);
    // No error is added here; only a number that is present but out of range is failed below.
    if (!value)
        return std::nullopt;
    const std::optional<T> converted = inRange<T>(value);
    if (!converted)
        reader.fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(what)));
    return converted;
}

} // namespace

std::optional<quint16> optionalKeyCode(Json::StrictReader& reader, const QString& key)
{
    return readInRange<quint16>(reader, key, "a 16-bit key code");
}

std::optional<int> optionalInt(Json::StrictReader& reader, const QString& key)
{
    return readInRange<int>(reader, key, "a 32-bit integer");
}

std::optional<int> asInt(const QJsonValue& value)
{
    return inRange<int>(Json::asInt(value));
}

Error decodingError(const QString& detail)
{
    return Json::decodingError(
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format: ") + detail);
}

Result<QJsonObject> parseObject(const QByteArray& data, const QString& what)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return decodingError(QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    // Valid JSON can still have an array at its top level, which is refused here.
    if (!document.isObject())
        return decodingError(what + QStringLiteral(" is not an object"));
    return document.object();
}

QJsonArray pointArray(QPointF point)
{
    return QJsonArray { point.x(), point.y() };
}

std::optional<QPointF> pointFromArray(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    // Elements after the second are ignored, so [0.5, 0.25, 9] reads as (0.5, 0.25). The
    // coordinates are not limited to 0...1.
    if (!value.isArray() || array.size() < 2)
        return std::nullopt;
    const std::optional<double> x = Json::asDouble(array.at(0));
    const std::optional<double> y = Json::asDouble(array.at(1));
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

} // namespace qel::KeyMappingJson
