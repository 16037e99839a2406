#include "QJUpdateKit/UpdateTask.h"

#include "QJUpdateKit/UpdateError.h"
#include "qel/Platform/Json.h"

#include <QJsonObject>

namespace qel {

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
    const auto value = Json::parse(json);
    if (!value || !value->isObject())
        return jsonDecodingError(QStringLiteral("UpdateTask 不是 JSON 对象"));
    Json::StrictReader reader(value->toObject());
    UpdateTask task;
    task.sourceAppPath = reader.requiredString(QStringLiteral("sourceAppPath"));
    task.targetAppPath = reader.requiredString(QStringLiteral("targetAppPath"));
    task.mountedVolumePath = reader.requiredString(QStringLiteral("mountedVolumePath"));
    task.packagePath = reader.requiredString(QStringLiteral("packagePath"));
    task.targetVersion = reader.requiredString(QStringLiteral("targetVersion"));
    if (!reader.ok())
        return jsonDecodingError(reader.error());
    return task;
}

} // namespace qel
