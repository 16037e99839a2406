/*
 * Checks how the record of the active device changes through direct calls and through became-key
 * notifications, and which diagnostics lines result. The manager observes the center it was built
 * with, and the tests expect the record to be updated by the time post returns. Captures begin
 * after the setup calls, which keeps their lines out of the comparison.
 */
#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/NotificationName.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qel;

namespace {

class WindowActiveManagerTest : public ::testing::Test {
protected:
    // Declared first so that it outlives the manager, which is built on it.
    NotificationCenter center;
    WindowActiveManager manager { center };
    int window = 0; // stands for a stream window object
};

} // namespace

TEST_F(WindowActiveManagerTest, TheLastBuiltWindowIsActive)
{
    EXPECT_EQ(manager.activeDeviceID(), std::nullopt);
    Diagnostics::Capture capture;
    for (int id : { 1, 2, 3 })
        manager.setActiveDevice(id);
    EXPECT_EQ(manager.activeDeviceID(), 3);
    EXPECT_TRUE(manager.isActive(3));
    EXPECT_FALSE(manager.isActive(1));
    EXPECT_EQ(capture.lines(), QStringList({ "✅ 当前活动设备: 1", "✅ 当前活动设备: 2", "✅ 当前活动设备: 3" }));
}

TEST_F(WindowActiveManagerTest, FollowsTheStreamWindowThatBecomesKey)
{
    manager.setActiveDevice(3);
    Diagnostics::Capture capture;
    // The window's own became-key handling sets it as well: two set lines, one switch line.
    WindowActiveManager::postStreamWindowDidBecomeKey(center, &window, 1);
    manager.setActiveDevice(1);
    EXPECT_EQ(manager.activeDeviceID(), 1);
    // The notification accounts for the first two lines; the third shows that setting the device
    // already active is logged again.
    EXPECT_EQ(capture.lines(), QStringList({ "✅ 当前活动设备: 1", "🔄 自动切换到设备: 1", "✅ 当前活动设备: 1" }));
}

TEST_F(WindowActiveManagerTest, OtherNotificationsLeaveTheRecord)
{
    manager.setActiveDevice(3);
    Diagnostics::Capture capture;
    // The ID must be an int under the right key: the text 1 and the number 1.0 are ignored
    // although QVariant could convert both.
    const QVariantMap infos[] = {
        {},
        { { WindowActiveManager::deviceIDKey, QString("1") } },
        { { WindowActiveManager::deviceIDKey, 1.0 } },
        { { "windowNumber", 1 } },
    };
    for (const QVariantMap& info : infos)
        center.post(NotificationName::streamWindowDidBecomeKey, &window, info);
    center.post("mainWindowDidBecomeKey", &window, { { WindowActiveManager::deviceIDKey, 1 } });
    EXPECT_EQ(manager.activeDeviceID(), 3);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST_F(WindowActiveManagerTest, ClearOnlyTheActiveDevice)
{
    manager.setActiveDevice(1);
    Diagnostics::Capture capture;
    manager.clearActiveDevice(2);
    EXPECT_EQ(manager.activeDeviceID(), 1);
    EXPECT_TRUE(capture.lines().isEmpty());
    manager.clearActiveDevice(1);
    EXPECT_EQ(manager.activeDeviceID(), std::nullopt);
    EXPECT_EQ(capture.lines(), QStringList({ "⚠️ 清除活动设备: 1" }));
    manager.clearActiveDevice(1);
    // The second clear finds no active device and logs nothing.
    EXPECT_EQ(capture.lines().size(), 1);
}

TEST(WindowActiveManagerLifetimeTest, AGoneRecordNoLongerObserves)
{
    NotificationCenter center;
    auto manager = std::make_unique<WindowActiveManager>(center);
    // A subscription left behind would be called on a destroyed manager by the post below.
    manager.reset();
    Diagnostics::Capture capture;
    WindowActiveManager::postStreamWindowDidBecomeKey(center, nullptr, 4);
    EXPECT_TRUE(capture.lines().isEmpty());
}
