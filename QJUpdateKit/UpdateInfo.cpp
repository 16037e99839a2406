/*
 * Writes a release as compact JSON and reads it back under the same keys. Decoding fills the
 * fields through a strict reader and adds one rule of its own, an absolute download address, which
 * fails the record the same way as a missing member.
 */
#include "QJUpdateKit/UpdateInfo.h"

#include "QJUpdateKit/JsonRecord.h"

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
    return decodeJsonRecord<UpdateInfo>(
        json, QStringLiteral("UpdateInfo"), [](Json::StrictReader& reader, UpdateInfo& info) {
            info.version = reader.requiredString(QStringLiteral("version"));
            info.build = reader.optionalInt(QStringLiteral("build"));
            // StrictMode makes a malformed address invalid instead of repairing it, so that the
            // test below can catch it.
            info.downloadURL = QUrl(reader.requiredString(QStringLiteral("downloadURL")), QUrl::StrictMode);
            info.sha256 = reader.optionalString(QStringLiteral("sha256"));
            info.isMandatory = reader.requiredBool(QStringLiteral("isMandatory"));
            info.releaseNotes = reader.optionalString(QStringLiteral("releaseNotes"));
            // Asked only while the reader is ok, so a missing address keeps its own reason.
            // "a/b.dmg" is valid but relative and fails; the scheme is not tested here.
            if (reader.ok() && (!info.downloadURL.isValid() || info.downloadURL.isRelative()))
                reader.fail(QStringLiteral("downloadURL 不是绝对地址"));
        });
}

} // namespace qel
