/*
 * Decodes a plan file into typed entries, stopping at the first bad one. decode() checks the outer
 * object and each entry's "class" and "data", and readData() fills the fields, using readPoint()
 * and readCurve() for the nested values. Those helpers report errors through the reader they are
 * given, so one test of that reader at the end of readData() covers the whole object. The class
 * name is taken as it stands and not compared with any known names.
 */
#include "qel/KeyMapping/Files/KMPFile.h"

#include "qel/KeyMapping/Plan/KeyMappingJson.h"

namespace qel {

namespace {

// Returns nothing both for an absent point and for a bad one. Only the reader's error tells them
// apart, so the caller must test the reader before it takes an empty result as "no point".
std::optional<LogicPoint> readPoint(Json::StrictReader& reader, const QString& key)
{
    const std::optional<QJsonObject> object = reader.optionalObject(key);
    if (!object)
        return std::nullopt;
    Json::StrictReader point(*object);
    const LogicPoint result { point.requiredDouble(QStringLiteral("x")), point.requiredDouble(QStringLiteral("y")) };
    if (!point.ok()) {
        // Prefixes the point's own error with the key it was found under. Both texts go into one
        // arg() call, so a "%2" inside the first is not taken for a placeholder.
        reader.fail(QStringLiteral("\"%1\": %2").arg(key, point.error()));
        return std::nullopt;
    }
    return result;
}

// An absent "curve" gives nothing, while an empty array gives an empty list. As in readPoint(), a
// bad curve also gives nothing but leaves an error in the reader, and one bad point discards the
// whole curve.
std::optional<QList<LogicTimingPoint>> readCurve(Json::StrictReader& reader)
{
    const std::optional<QJsonArray> array = reader.optionalArray(QStringLiteral("curve"));
    if (!array)
        return std::nullopt;
    QList<LogicTimingPoint> curve;
    for (const QJsonValue& value : *array) {
        if (!value.isObject()) {
            reader.fail(QStringLiteral("a \"curve\" point is not an object"));
            return std::nullopt;
        }
        Json::StrictReader point(value.toObject());
        LogicTimingPoint timed { point.requiredDouble(QStringLiteral("x")), point.requiredDouble(QStringLiteral("y")),
            point.optionalDouble(QStringLiteral("timing")) };
        if (!point.ok()) {
            reader.fail(QStringLiteral("\"curve\": %1").arg(point.error()));
            return std::nullopt;
        }
        curve.append(timed);
    }
    return curve;
}

Result<WindowsKeyboardMappingData> readData(const QJsonObject& object)
{
    Json::StrictReader reader(object);
    WindowsKeyboardMappingData data;
    // Taken from the object directly instead of through the reader, so that an odd "key" reads as
    // absent and does not fail the plan.
    data.key = KeyMappingJson::asInt(object.value(QStringLiteral("key")));
    data.secondKey = KeyMappingJson::optionalInt(reader, QStringLiteral("secondKey"));
    data.point = readPoint(reader, QStringLiteral("point"));
    data.origin = readPoint(reader, QStringLiteral("origin"));
    data.curve = readCurve(reader);
    data.leftKey = KeyMappingJson::optionalInt(reader, QStringLiteral("leftKey"));
    data.upKey = KeyMappingJson::optionalInt(reader, QStringLiteral("upKey"));
    data.rightKey = KeyMappingJson::optionalInt(reader, QStringLiteral("rightKey"));
    data.downKey = KeyMappingJson::optionalInt(reader, QStringLiteral("downKey"));
    data.description = reader.optionalString(QStringLiteral("description"));
    data.moreDescription = reader.optionalString(QStringLiteral("moreDescription"));
    data.radius = reader.optionalDouble(QStringLiteral("radius"));
    data.mode = KeyMappingJson::optionalInt(reader, QStringLiteral("mode"));
    data.sensitivity = reader.optionalDouble(QStringLiteral("sensitivity"));
    data.sensitivityY = reader.optionalDouble(QStringLiteral("sensitivity_y"));
    data.sensitivityExX = reader.optionalDouble(QStringLiteral("sensitivityex_x"));
    data.sensitivityExY = reader.optionalDouble(QStringLiteral("sensitivityex_y"));
    // Covers every read through the reader above, including the errors that readPoint() and
    // readCurve() left in it.
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    return data;
}

} // namespace

Result<KMPFile> KMPFile::decode(const QByteArray& data)
{
    Result<QJsonObject> object = KeyMappingJson::parseObject(data, QStringLiteral("the plan"));
    if (const Error* error = failure(object))
        return *error;
    Json::StrictReader reader(std::get<QJsonObject>(object));
    const std::optional<QJsonArray> entries = reader.optionalArray(QStringLiteral("keyboardMappings"));
    // Separates a "keyboardMappings" of the wrong type, which fails, from an absent one, which the
    // loop below treats as an empty list and which gives a valid plan without entries.
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    KMPFile file;
    for (const QJsonValue& value : entries.value_or(QJsonArray())) {
        if (!value.isObject())
            return KeyMappingJson::decodingError(QStringLiteral("an entry is not an object"));
        Json::StrictReader entry(value.toObject());
        WindowsKeyboardMapping mapping;
        mapping.mappingClass = entry.requiredString(QStringLiteral("class"));
        const QJsonObject dataObject = entry.requiredObject(QStringLiteral("data"));
        // Must come before readData(): no field is required there, so an entry lacking "data"
        // could otherwise pass as one with nothing set.
        if (!entry.ok())
            return KeyMappingJson::decodingError(entry.error());
        Result<WindowsKeyboardMappingData> decoded = readData(dataObject);
        if (const Error* error = failure(decoded))
            return *error;
        mapping.data = std::get<WindowsKeyboardMappingData>(std::move(decoded));
        file.keyboardMappings.append(std::move(mapping));
    }
    return file;
}

} // namespace qel
