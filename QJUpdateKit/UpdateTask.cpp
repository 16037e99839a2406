/*
 * Turns an update task into compact JSON and back. Both directions spell the same five keys, so
 * one renamed on a single side makes decode() fail on what encode() wrote.
 */
#include "QJUpdateKit/UpdateTask.h"

#include "QJUpdateKit/JsonRecord.h"

#include <QJsonObject>

namespace qel {

// Paths go in as they stand, with no check that they exist or are non-empty.
QByteArray UpdateTask::encode() const
{
    return Json::compact(QJsonObject {
        { QStringLiteral("sourceAppPath"), sourceAppPath },
        { QStringLiteral("targetAppPath"), targetAppPath },
        { QStringLiteral("mountedVolumePath"), mountedVolumePath },
        { QStringLiteral("packagePath"), packagePath },
        { QStringLiteral("targetVersion"), targetVersion },
    });
}

std::variant<UpdateTask, Error> UpdateTask::decode(const QByteArray& json)
{
    // The lambda only fills the fields; whether the caller gets the task or an Error is settled by
    // decodeJsonRecord().
    return decodeJsonRecord<UpdateTask>(
        json, QStringLiteral("UpdateTask"), [](Json::StrictReader& reader, UpdateTask& task) {
            task.sourceAppPath = reader.requiredString(QStringLiteral("sourceAppPath"));
            task.targetAppPath = reader.requiredString(QStringLiteral("targetAppPath"));
            task.mountedVolumePath = reader.requiredString(QStringLiteral("mountedVolumePath"));
            task.packagePath = reader.requiredString(QStringLiteral("packagePath"));
            task.targetVersion = reader.requiredString(QStringLiteral("targetVersion"));
        });
}

} // namespace qel
