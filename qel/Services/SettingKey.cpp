/*
 * Maps setting keys to their stored texts by using the enumerator's value as an index into one
 * table. The enum, the table and the count must therefore change together and keep the same order.
 */
#include "qel/Services/SettingKey.h"

namespace qel {

namespace {
// closePanel has value 3 and so reads "close-panel". Spellings such as "cloundphone" are part of
// the stored key; changing one would make saved values unreachable. Too many texts fail to
// compile, but too few leave null pointers at the end.
constexpr std::array<const char*, settingKeyCount> keyTexts = {
    "cloudphone-muted",
    "standby-mode",
    "summarized-mode",
    "close-panel",
    "mac-address",
    "pc-id",
    "cloudphone-size",
    "window-pixi",
    "cloudphone-pix",
    "cloudphone-refresh",
    "used-deivce-application",
    "showWindow-shortcut-key",
    "switch-prev-dev-shortcut-key",
    "switch-next-dev-shortcut-key",
    "cloundphone-position-centre",
    "main-window-scale",
    "cloundphone-direction",
    "can-open-camera",
    "can-open-microphone",
    "preview-auto-refresh",
    "sync-ctl-close-other-devices",
    "sync-time",
    "frontend-arrange-cloundphone",
    "use-shortkey",
    "use-httpserver-get-prev-pic",
    "screenshotHttpPort",
    "save-shoot-dir",
    "cloundphone-rotate",
    "windows-version",
    "web-version",
    "NVERSION",
    "client-version",
    "pc-channelid",
    "pc-pchannelid",
    "toolbar-order",
    "frontend-new-login-info",
    "frontend-new-login-list",
    "frontend-qjSdkLoginInfo",
};

constexpr std::array<SettingKey, settingKeyCount> makeAllKeys()
{
    std::array<SettingKey, settingKeyCount> keys {};
    // The cast relies on the enumerators running from 0 without gaps.
    for (int i = 0; i < settingKeyCount; ++i)
        keys[static_cast<size_t>(i)] = static_cast<SettingKey>(i);
    return keys;
}
} // namespace

QString settingKeyText(SettingKey key)
{
    return QString(settingKeyName(key));
}

QLatin1String settingKeyName(SettingKey key)
{
    // The index is not checked, so key must be a declared enumerator. The result views a string
    // literal and stays valid for the program's lifetime.
    return QLatin1String(keyTexts[static_cast<size_t>(key)]);
}

const std::array<SettingKey, settingKeyCount>& allSettingKeys()
{
    static constexpr auto keys = makeAllKeys();
    return keys;
}

} // namespace qel
