/*
 * Sends simulated touches to a device's player and mirrors the input of a main device to a group.
 * performInput runs an action on its own device and, if that device leads an enabled group, hands
 * it to replay for the other members, at once or after the configured delay. Configuring, pausing
 * and stopping the group raise inputSyncGeneration_, which makes delayed replays from before the
 * change drop out. They also lift held touches first, while the old group can still be looked up.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneTouchView.h"
#include "qel/Streaming/SyncTime.h"

#include <algorithm>

namespace qel {

namespace {

// ["1", "10", "9"]: ascending text order.
QString keyList(QStringList keys)
{
    // The keys come from a QSet, whose order is arbitrary, so sorting keeps the log lines
    // comparable.
    std::sort(keys.begin(), keys.end());
    QStringList quoted;
    for (const QString& key : keys)
        quoted.append(QLatin1Char('"') + key + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// The operation name serves the log only. Null means that the stream has no player or that its
// widget is already deleted, and the callers then do nothing. The result is a bare widget pointer,
// so use it at once on the main thread.
CloudPhonePlayerView* CloudPhoneCommunicator::simulationTarget(const QString& deviceID, const char* operation) const
{
    if (auto* player = playerView(deviceID))
        return player;
    Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.") + QLatin1String(operation) + QStringLiteral("设备")
        + deviceID + QStringLiteral("渲染代理不存在"));
    return nullptr;
}

void CloudPhoneCommunicator::simulateTap(const QString& deviceID, const QPointF& point)
{
    if (auto* player = simulationTarget(deviceID, "simulateTap(onDevice:at:)"))
        player->touchView()->simulateTap(point);
}

void CloudPhoneCommunicator::simulateTouchDown(const QString& deviceID, const QPointF& point, int index)
{
    if (auto* player = simulationTarget(deviceID, "simulateTouchDown(onDevice:at:index:)"))
        player->touchView()->simulateTouchDown(index, point);
}

void CloudPhoneCommunicator::simulateTouchMove(const QString& deviceID, const QPointF& point, int index)
{
    if (auto* player = simulationTarget(deviceID, "simulateTouchMove(onDevice:at:index:)"))
        player->touchView()->simulateTouchMove(index, point);
}

void CloudPhoneCommunicator::simulateTouchUp(const QString& deviceID, const QPointF& point, int index)
{
    if (auto* player = simulationTarget(deviceID, "simulateTouchUp(onDevice:at:index:)"))
        player->touchView()->simulateTouchUp(index, point);
}

void CloudPhoneCommunicator::cancelSimulatedTouches(const QString& deviceID)
{
    if (auto* player = simulationTarget(deviceID, "cancelSimulatedTouches(onDevice:)"))
        player->touchView()->cancelSimulatedTouches();
}

// Decides under the lock and acts outside it. With main device A and group A, B, C, an action on A
// runs on A first and is then replayed on B and C; an action on B runs on B alone.
void CloudPhoneCommunicator::performInput(const QString& deviceID, const InputAction& action)
{
    std::shared_ptr<QJDevice> target;
    bool leads = false;
    QStringList members;
    int generation = 0;
    {
        std::lock_guard lock(mutex_);
        // An unregistered device ends the call, so its input is not mirrored either.
        target = deviceMap_.value(deviceID);
        if (!target)
            return;
        leads = isInputSyncEnabled_ && inputSyncMainDeviceID_ == deviceID;
        if (leads) {
            members = QStringList(inputSyncDeviceIDs_.cbegin(), inputSyncDeviceIDs_.cend());
            // The main device belongs to its own group, and without this the action would run on
            // it twice.
            members.removeAll(deviceID);
            std::sort(members.begin(), members.end());
            // Read under the same lock as the members, so the number belongs to exactly this
            // group.
            generation = inputSyncGeneration_;
        }
    }
    action(*target);
    if (!leads || members.isEmpty())
        return;

    const double delay = syncTimeSeconds(settings_.string(SettingKey::syncTime));
    // Without a delay the members are served before this call returns, which keeps successive
    // actions in order.
    if (delay == 0) {
        replay(deviceID, generation, members, action);
        return;
    }
    std::weak_ptr<const bool> alive = alive_;
    MainQueue::asyncAfter(delay, [this, alive, deviceID, generation, members, action] {
        if (alive.lock())
            replay(deviceID, generation, members, action);
    });
}

// Runs the action on the members registered now, unless the group changed since `generation`.
void CloudPhoneCommunicator::replay(
    const QString& deviceID, int generation, const QStringList& members, const InputAction& action)
{
    std::vector<std::shared_ptr<QJDevice>> targets;
    {
        std::lock_guard lock(mutex_);
        if (!isInputSyncEnabled_ || inputSyncMainDeviceID_ != deviceID || inputSyncGeneration_ != generation)
            return;
        // Devices are looked up again instead of being captured in performInput: one removed
        // during the delay is skipped, and one registered anew is reached through its new object.
        for (const QString& member : members) {
            if (auto device = deviceMap_.value(member))
                targets.push_back(device);
        }
    }
    for (const auto& device : targets)
        action(*device);
}

// Replaces the current group and enables the new one at once. The main device joins even if the
// list omits it: main A with the list B gives A and B.
void CloudPhoneCommunicator::configureInputSync(const QString& mainDeviceID, const QStringList& deviceIDs)
{
    // Must precede the change of keys, as the touches are held on the members of the old group.
    releaseSyncTouches();
    QStringList missing;
    QStringList all;
    {
        std::lock_guard lock(mutex_);
        ++inputSyncGeneration_;
        inputSyncMainDeviceID_ = mainDeviceID;
        inputSyncDeviceIDs_ = QSet<QString>(deviceIDs.cbegin(), deviceIDs.cend());
        inputSyncDeviceIDs_.insert(mainDeviceID);
        isInputSyncEnabled_ = true;
        for (const QString& key : std::as_const(inputSyncDeviceIDs_)) {
            all.append(key);
            // A missing device is reported but stays in the group. Since lookups happen for each
            // action, it takes part as soon as it is registered.
            if (!deviceMap_.contains(key))
                missing.append(key);
        }
    }
    if (!missing.isEmpty())
        Diagnostics::line(
            QStringLiteral("⚠️ 批量输入同步设备尚未添加: ") + quotedInput(keyList(missing)));
    Diagnostics::line(QStringLiteral("批量输入同步已开启，主控: ") + mainDeviceID + QStringLiteral("，设备: ")
        + quotedInput(keyList(all)));
}

// Pauses or resumes the configured group and keeps its members. Without a group there is nothing
// to switch, and the call returns silently.
void CloudPhoneCommunicator::setInputSyncEnabled(bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        if (!inputSyncMainDeviceID_)
            return;
    }
    if (!enabled) {
        // Has to run before the flag is cleared, because releaseSyncTouches returns early for a
        // group that is not enabled.
        releaseSyncTouches();
        std::lock_guard lock(mutex_);
        // The flag alone would not stop a pending replay if sync resumed before its delay ended. A
        // replay captured at 5 finds 6 after the pause, still 6 after the resume, and is dropped.
        ++inputSyncGeneration_;
    }
    {
        std::lock_guard lock(mutex_);
        isInputSyncEnabled_ = enabled;
    }
    Diagnostics::line(QStringLiteral("批量输入同步已") + (enabled ? QStringLiteral("继续") : QStringLiteral("暂停")));
}

// Only the main device gets an answer; other members give no value, as does a device outside the
// group.
std::optional<bool> CloudPhoneCommunicator::inputSyncStatus(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    if (!inputSyncMainDeviceID_ || *inputSyncMainDeviceID_ != deviceID)
        return std::nullopt;
    return isInputSyncEnabled_;
}

std::optional<QString> CloudPhoneCommunicator::inputSyncMainDeviceID() const
{
    std::lock_guard lock(mutex_);
    return inputSyncMainDeviceID_;
}

bool CloudPhoneCommunicator::isInputSyncEnabled() const
{
    std::lock_guard lock(mutex_);
    return isInputSyncEnabled_;
}

// The touches are lifted first, while the keys and the flag that releaseSyncTouches needs are
// still set. Calling this without a group is allowed.
void CloudPhoneCommunicator::stopInputSync()
{
    releaseSyncTouches();
    {
        std::lock_guard lock(mutex_);
        ++inputSyncGeneration_;
        inputSyncMainDeviceID_.reset();
        inputSyncDeviceIDs_.clear();
        isInputSyncEnabled_ = false;
    }
    Diagnostics::line(QStringLiteral("批量输入同步已关闭"));
}

// Lifts held touches on every registered member of a running group.
void CloudPhoneCommunicator::releaseSyncTouches()
{
    std::vector<std::shared_ptr<QJDevice>> members;
    {
        std::lock_guard lock(mutex_);
        // A paused group had its touches lifted when it was paused.
        if (!isInputSyncEnabled_)
            return;
        QSet<QString> keys = inputSyncDeviceIDs_;
        if (inputSyncMainDeviceID_)
            keys.insert(*inputSyncMainDeviceID_);
        for (const QString& key : keys) {
            if (auto device = deviceMap_.value(key))
                members.push_back(device);
        }
    }
    // The SDK is called after the lock is released, on shared pointers that keep the devices
    // alive.
    for (const auto& device : members)
        device->touchEnd();
}

} // namespace qel
