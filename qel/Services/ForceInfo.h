#pragma once

#include "qel/Services/JSONDecoding.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qel {

// One client release of the version check, with the web package that goes with it.
struct ForceInfo {
    std::optional<qint64> NVERSION;
    std::optional<QString> webPublishTime;
    std::optional<QString> pcClientVersion;
    std::optional<QString> pcClientDownload;
    std::optional<QString> pcClientWebVersion;
    std::optional<QString> pcClientPublishTime;
    std::optional<QString> pcClientWebDownload;
    std::optional<QString> pcClientUpdateContent; // "<br />" marks a line break
    std::optional<QString> pcClientSHA256;
    std::optional<bool> pcClientIsMandatory;

    static Result<ForceInfo> decode(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const ForceInfo&) const = default;
};

} // namespace qel
