/*
 * Turns stored setting strings into the options a stream starts with.
 */
#include "qel/Home/StreamStartSettings.h"

#include "qel/Services/SettingsManager.h"

namespace qel {

StreamStartSettings StreamStartSettings::read(const SettingsManager& settings)
{
    StreamStartSettings result;
    // An absent value compares unequal to "off", so a missing setting takes the muted branch
    // without a separate check.
    result.muted = settings.string(SettingKey::cloudphoneMuted) != QStringLiteral("off");
    if (const std::optional<QString> standby = settings.string(SettingKey::standbyMode))
        result.operationTimeout = standby->toLower() == QLatin1String("true") ? 600 : 0;
    return result;
}

} // namespace qel
