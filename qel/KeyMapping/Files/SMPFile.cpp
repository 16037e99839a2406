/*
 * Converts the selection to and from a compact JSON object. Both directions walk the same two key
 * tables, so what encode writes is what decode demands. Decoding checks the parse, then the outer
 * object, then the nested one, and returns at the first stage that fails.
 */
#include "qel/KeyMapping/Files/SMPFile.h"

#include "qel/KeyMapping/Plan/KeyMappingJson.h"

#include <QJsonDocument>

namespace qel {

namespace {

// A key added to either table is also required on reading, so selections saved without it no
// longer decode.
const char* const flagKeys[] = { "reduceInertia", "keyboardShowGreet", "joystickShowGreet", "keyboardFirstGreet",
    "joystickFirstGreet", "keyboardShowHints", "joystickShowHints" };
const char* const numberKeys[] = { "keyboardIgnoreVersion", "joystickIgnoreVersion", "noticeTimes", "noticeHash" };

} // namespace

QByteArray SMPFile::encode() const
{
    QJsonObject object;
    for (const char* key : flagKeys)
        object.insert(QLatin1String(key), true);
    for (const char* key : numberKeys)
        object.insert(QLatin1String(key), 0);
    object.insert(QStringLiteral("resolutionRelatives"),
        QJsonObject { { QStringLiteral("keyboardId"), keyboardId }, { QStringLiteral("joystickId"), QString() } });
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Result<SMPFile> SMPFile::decode(const QByteArray& data)
{
    Result<QJsonObject> object = KeyMappingJson::parseObject(data, QStringLiteral("the selection"));
    if (const Error* error = failure(object))
        return *error;
    Json::StrictReader reader(std::get<QJsonObject>(object));
    for (const char* key : flagKeys)
        reader.requiredBool(QLatin1String(key));
    // The values are dropped; the calls serve to make the reader fail on a missing or mistyped
    // key.
    for (const char* key : numberKeys)
        reader.requiredInt(QLatin1String(key));
    Json::StrictReader relatives(reader.requiredObject(QStringLiteral("resolutionRelatives")));
    if (!reader.ok())
        return KeyMappingJson::decodingError(reader.error());
    SMPFile file;
    file.keyboardId = relatives.requiredString(QStringLiteral("keyboardId"));
    // Checked but not kept, as encode writes it empty.
    relatives.requiredString(QStringLiteral("joystickId"));
    if (!relatives.ok())
        return KeyMappingJson::decodingError(QStringLiteral("\"resolutionRelatives\": ") + relatives.error());
    return file;
}

} // namespace qel
