#include "QJUpdateKit/UpdateInfo.h"

#include "QJUpdateKit/UpdateError.h"
#include "qel/Platform/Json.h"

#include <QJsonObject>

namespace qel {

QByteArray UpdateInfo::encode() const
{
    QJsonObject object {
        { QStringLiteral("version"), version },
        { QStringLiteral("downloadURL"), downloadURL.toString(QUrl::FullyEncoded) },
        { QStringLiteral("isMandatory"), isMandatory },
    };
    if (build)
        object.insert(QStringLiteral("build"), *build);
    if (sha256)
        object.insert(QStringLiteral("sha256"), *sha256);
    if (releaseNotes)
        object.insert(QStringLiteral("releaseNotes"), *releaseNotes);
    return Json::compact(object);
}

std::variant<UpdateInfo, Error> UpdateInfo::decode(const QByteArray& json)
{
    const auto value = Json::parse(json);
    if (!value || !value->isObject())
        return jsonDecodingError(QStringLiteral("UpdateInfo 不是 JSON 对象"));
    Json::StrictReader reader(value->toObject());
    UpdateInfo info;
    info.version = reader.requiredString(QStringLiteral("version"));
    info.build = reader.optionalInt(QStringLiteral("build"));
    const QString address = reader.requiredString(QStringLiteral("downloadURL"));
    info.sha256 = reader.optionalString(QStringLiteral("sha256"));
    info.isMandatory = reader.requiredBool(QStringLiteral("isMandatory"));
    info.releaseNotes = reader.optionalString(QStringLiteral("releaseNotes"));
    if (!reader.ok())
        return jsonDecodingError(reader.error());
    info.downloadURL = QUrl(address, QUrl::StrictMode);
    if (!info.downloadURL.isValid() || info.downloadURL.isRelative())
        return jsonDecodingError(QStringLiteral("downloadURL 不是绝对地址"));
    return info;
}

} // namespace qel
