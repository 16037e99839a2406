/*
 * Converts the version reply between JSON and a struct of optional fields. decode() reads each
 * field through one strict reader and returns either a complete response or a decoding error;
 * toJson() writes the fields back under the same keys.
 */
#include "qel/Services/VersionResponse.h"

#include "qel/Platform/Json.h"
#include "qel/Services/RecordCoding.h"

#include <QJsonArray>

namespace qel {

Result<VersionResponse> VersionResponse::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return Json::decodingError(QStringLiteral("The version reply is not an object."));
    Json::StrictReader reader(value.toObject());
    VersionResponse response;
    response.forceVer = reader.optionalInt(QStringLiteral("forceVer"));
    response.noiceVer = reader.optionalInt(QStringLiteral("noiceVer"));
    // An absent list stays unset while an empty one becomes an empty vector, and toJson() keeps
    // that difference.
    if (const std::optional<QJsonArray> releases = reader.optionalArray(QStringLiteral("forceInfo"))) {
        std::vector<ForceInfo> infos;
        for (qsizetype i = 0; i < releases->size(); ++i) {
            Result<ForceInfo> info = ForceInfo::decode(releases->at(i));
            // One bad entry fails the whole reply. The index counts from 0, so a fault in the
            // third entry begins with "forceInfo"[2]. The entry's text is added after arg(), so a
            // percent sign in it is not taken for a placeholder.
            if (const Error* error = failure(info))
                return Json::decodingError(QStringLiteral("\"forceInfo\"[%1]: ").arg(i) + error->description);
            infos.push_back(std::move(std::get<ForceInfo>(info)));
        }
        response.forceInfo = std::move(infos);
    }
    if (const std::optional<QJsonArray> texts = reader.optionalArray(QStringLiteral("mustForce"))) {
        QStringList list;
        for (const QJsonValue& text : *texts) {
            if (!text.isString())
                return Json::decodingError(QStringLiteral("\"mustForce\" holds a value that is not a string"));
            list.append(text.toString());
        }
        response.mustForce = std::move(list);
    }
    response.currentVer = reader.optionalInt(QStringLiteral("currentVer"));
    response.webCheckUpdate = reader.optionalBool(QStringLiteral("webCheckUpdate"));
    response.webForceUpdate = reader.optionalBool(QStringLiteral("webForceUpdate"));
    // The reader's errors are looked at once, after the last field, so this check has to stay
    // below every read. A bad list element returns earlier and is reported first.
    if (!reader.ok())
        return Json::decodingError(reader.error());
    return response;
}

QJsonObject VersionResponse::toJson() const
{
    QJsonObject object;
    RecordCoding::put(object, QStringLiteral("forceVer"), forceVer);
    RecordCoding::put(object, QStringLiteral("noiceVer"), noiceVer);
    if (forceInfo) {
        QJsonArray releases;
        for (const ForceInfo& info : *forceInfo)
            releases.append(info.toJson());
        object.insert(QStringLiteral("forceInfo"), releases);
    }
    // An empty list is still written, as an empty array; only an unset one leaves the key out.
    if (mustForce)
        object.insert(QStringLiteral("mustForce"), QJsonArray::fromStringList(*mustForce));
    RecordCoding::put(object, QStringLiteral("currentVer"), currentVer);
    RecordCoding::put(object, QStringLiteral("webCheckUpdate"), webCheckUpdate);
    RecordCoding::put(object, QStringLiteral("webForceUpdate"), webForceUpdate);
    return object;
}

} // namespace qel
