#pragma once

#include "qel/Services/ForceInfo.h"

#include <QStringList>

#include <vector>

namespace qel {

// The version check's reply: the client releases and their web packages.
struct VersionResponse {
    std::optional<qint64> forceVer;
    std::optional<qint64> noiceVer;
    std::optional<std::vector<ForceInfo>> forceInfo;
    std::optional<QStringList> mustForce;
    std::optional<qint64> currentVer;
    std::optional<bool> webCheckUpdate;
    std::optional<bool> webForceUpdate;

    static Result<VersionResponse> decode(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const VersionResponse&) const = default;
};

} // namespace qel
