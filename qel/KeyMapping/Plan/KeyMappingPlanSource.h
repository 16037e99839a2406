#pragma once

#include <QString>

#include <optional>

namespace qel {

// Where a plan comes from: the plan package, or the user's own plans (which alone may
// be renamed or deleted).
enum class KeyMappingPlanSource { packageConfigs, custom };

inline QString rawValue(KeyMappingPlanSource source)
{
    return source == KeyMappingPlanSource::custom ? QStringLiteral("custom") : QStringLiteral("packageConfigs");
}

inline std::optional<KeyMappingPlanSource> keyMappingPlanSourceFromRawValue(const QString& text)
{
    if (text == QLatin1String("custom"))
        return KeyMappingPlanSource::custom;
    if (text == QLatin1String("packageConfigs"))
        return KeyMappingPlanSource::packageConfigs;
    return std::nullopt;
}

} // namespace qel
