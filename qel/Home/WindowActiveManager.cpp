/*
 * Keeps one optional device id and lets notifications update it. A stream window posts its id
 * through the static helper, and the observer registered in the constructor reads it back and
 * stores it. Both ends rely on the same key and on the value being an int.
 */
#include "qel/Home/WindowActiveManager.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationName.h"

#include <QMetaType>

namespace qel {

WindowActiveManager::WindowActiveManager(NotificationCenter& center)
{
    // The callback captures `this`, so the manager must stay at its address while registered.
    observer_ = center.addObserver(NotificationName::streamWindowDidBecomeKey,
        [this](const Notification& notification) { windowDidBecomeKey(notification); });
}

WindowActiveManager& WindowActiveManager::shared()
{
    static WindowActiveManager manager(NotificationCenter::shared());
    return manager;
}

void WindowActiveManager::setActiveDevice(int deviceID)
{
    activeDeviceID_ = deviceID;
    Diagnostics::line(QStringLiteral("✅ 当前活动设备: %1").arg(deviceID));
}

void WindowActiveManager::clearActiveDevice(int deviceID)
{
    // With device 7 active, clearing 5 changes nothing, so a late close cannot erase its
    // successor's record.
    if (activeDeviceID_ != deviceID)
        return;
    activeDeviceID_.reset();
    Diagnostics::line(QStringLiteral("⚠️ 清除活动设备: %1").arg(deviceID));
}

void WindowActiveManager::postStreamWindowDidBecomeKey(NotificationCenter& center, const void* window, int deviceID)
{
    center.post(NotificationName::streamWindowDidBecomeKey, window, { { deviceIDKey, deviceID } });
}

void WindowActiveManager::windowDidBecomeKey(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(deviceIDKey);
    // A missing key yields an invalid QVariant, which would otherwise read as device 0.
    if (value.typeId() != QMetaType::Int)
        return;
    const int deviceID = value.toInt();
    setActiveDevice(deviceID);
    Diagnostics::line(QStringLiteral("🔄 自动切换到设备: %1").arg(deviceID));
}

} // namespace qel
