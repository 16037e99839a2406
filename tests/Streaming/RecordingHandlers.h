/*
 * Handlers for device events and stream events that turn each callback into one line of text, so a
 * test can compare whole sequences of calls as strings. Both inherit the same recorder, which
 * guards its list with a mutex because callbacks may arrive on several threads. Where a callback
 * carries more than fits a line, the handler stores that value first and records the line
 * afterwards. A test should therefore wait for the line and then read the value.
 */
#pragma once

#include "qel/Platform/MainQueue.h"
#include "qel/Streaming/CloudPhoneEventProtocol.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"

#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace qel::test {

// Records every call as "operation(device,values)" and whether it came off the main thread.
class CallRecorder {
public:
    // The flag can only go from true to false: one call on the main thread clears it for good, and
    // later calls on other threads do not set it again.
    void record(const QString& call)
    {
        std::lock_guard lock(mutex_);
        calls_ << call;
        offMainThread_ = offMainThread_ && !MainQueue::isMainThread();
    }
    // Returns a copy made under the lock, so the caller can go through it while new calls arrive.
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Also true when nothing was recorded, so a test has to check the calls as well.
    bool allOffMainThread() const
    {
        std::lock_guard lock(mutex_);
        return offMainThread_;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    QStringList calls_;
    bool offMainThread_ = true;
};

// Makes a missing value visible, so that it differs from an empty text in the recorded line.
inline QString text(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("<none>");
}

class RecordingEvents : public CloudPhoneEventProtocol, public CallRecorder {
public:
    void didLoseControl(const QString& device, CloudPhoneCommunicator::TerminatedReason reason) override
    {
        // The reason is written as its number, so expected lines have to use the enum's numeric
        // value.
        record(QStringLiteral("didLoseControl(%1,%2)").arg(device).arg(int(reason)));
    }
    void didAdd(const QString& device, bool successfully) override
    {
        record(QStringLiteral("didAdd(%1,%2)").arg(device).arg(successfully));
    }
    void didEncounterError(const QString& device, int code) override
    {
        record(QStringLiteral("didEncounterError(%1,%2)").arg(device).arg(code));
    }
    void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) override
    {
        record(QStringLiteral("didUpdateConnection(%1,%2,%3)").arg(device).arg(state).arg(text(message)));
    }
    void didUpdateScreenSize(const QString& device, const QSizeF& newSize) override
    {
        // A size of 720 by 1280 for device 5 gives "didUpdateScreenSize(5,720x1280)".
        record(QStringLiteral("didUpdateScreenSize(%1,%2x%3)").arg(device).arg(newSize.width()).arg(newSize.height()));
    }
    void didUpdateOrientation(const QString& device, int rotatedType) override
    {
        record(QStringLiteral("didUpdateOrientation(%1,%2)").arg(device).arg(rotatedType));
    }
    void didUpdateKeyboardState(
        const QString& device, const CloudPhoneCommunicator::DeviceKeyboardState& newState) override
    {
        {
            // The inner block releases this lock before record takes the other one, so the two are
            // not held together. The state is in place before the line can be seen.
            std::lock_guard lock(stateMutex);
            keyboardState = newState;
        }
        record(QStringLiteral("didUpdateKeyboardState(%1)").arg(device));
    }
    void didCopyText(const QString& device, const QString& copiedText) override
    {
        // Both texts go in with a single arg call, so a marker such as %2 inside the first one is
        // not replaced by the second.
        record(QStringLiteral("didCopyText(%1,%2)").arg(device, copiedText));
    }
    void didReceivePushMessage(const QString& device, const std::optional<QString>& message) override
    {
        record(QStringLiteral("didReceivePushMessage(%1,%2)").arg(device, text(message)));
    }

    // Public because tests read the state directly; they have to hold this mutex while they do.
    std::mutex stateMutex;
    std::optional<CloudPhoneCommunicator::DeviceKeyboardState> keyboardState;
};

class RecordingStream : public CloudPhoneStreamProtocol, public CallRecorder {
public:
    void didStreamReady(const QString& device, int rotation) override
    {
        record(QStringLiteral("didStreamReady(%1,%2)").arg(device).arg(rotation));
    }
    void didReceiveFirstVideoFrame(const QString& device, int rotation) override
    {
        record(QStringLiteral("didReceiveFirstVideoFrame(%1,%2)").arg(device).arg(rotation));
    }
    void didTimeout(const QString& device, CloudPhoneCommunicator::DeviceTimeoutReason reason) override
    {
        record(QStringLiteral("didTimeout(%1,%2)").arg(device).arg(int(reason)));
    }
    void didUpdateNetworkStatus(const QString& device, const QVariantMap& networkInfo) override
    {
        {
            // Same order as for the keyboard state: the map is stored and unlocked before the line
            // appears. Only the latest map is kept, although each update gets a line.
            std::lock_guard lock(infoMutex);
            lastNetworkInfo = networkInfo;
        }
        record(QStringLiteral("didUpdateNetworkStatus(%1)").arg(device));
    }
    void didEncounterError(const QString& device, int code) override
    {
        // The line has the same form as the one from the events handler, so only the object that
        // recorded it tells the two sources apart.
        record(QStringLiteral("didEncounterError(%1,%2)").arg(device).arg(code));
    }
    void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) override
    {
        record(QStringLiteral("didUpdateConnection(%1,%2,%3)").arg(device).arg(state).arg(text(message)));
    }
    void StallDueToPoorNetwork(const QString& device) override
    {
        record(QStringLiteral("StallDueToPoorNetwork(%1)").arg(device));
    }

    // Guards the map below, separately from the recorder's own mutex.
    std::mutex infoMutex;
    QVariantMap lastNetworkInfo;
};

} // namespace qel::test
