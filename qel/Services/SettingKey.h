#pragma once

#include <QLatin1String>
#include <QString>

#include <array>

namespace qel {

// The setting keys that native code knows, in their fixed order.
enum class SettingKey {
    cloudphoneMuted,
    standbyMode,
    summarizedMode,
    closePanel,
    macAddress,
    pcId,
    cloudphoneSize,
    windowPixi,
    cloudphonePix,
    cloudphoneRefresh,
    usedDeviceApplication,
    showWindowShortcutKey,
    switchPrevDevShortcutKey,
    switchNextDevShortcutKey,
    cloudphonePositionCentre,
    mainWindowScale,
    cloudphoneDirection,
    canOpenCamera,
    canOpenMicrophone,
    previewAutoRefresh,
    syncCtlCloseOtherDevices,
    syncTime,
    frontendArrangeCloudphone,
    useShortkey,
    useHttpserverGetPrevPic,
    screenshotHttpPort,
    saveShootDir,
    cloudphoneRotate,
    windowsVersion,
    webVersion,
    nversion,
    clientVersion,
    pcChannelId,
    pcPChannelId,
    toolbarOrder,
    frontendNewLoginInfo,
    frontendNewLoginList,
    frontendQjSdkLoginInfo,
};

inline constexpr int settingKeyCount = 38;

// The key text of a case, character for character.
QString settingKeyText(SettingKey key);
// The same text without a copy, for comparing.
QLatin1String settingKeyName(SettingKey key);
const std::array<SettingKey, settingKeyCount>& allSettingKeys();

} // namespace qel
