#pragma once

#include "qel/Streaming/CloudPhoneEventProtocol.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qel {

class AspectRatioWindowController;

// What a stream window does with its device's events. The streaming facade calls these on its
// own threads (the first video frame on the main queue): each writes its line where it runs and
// hands every touch of the window, its views, the active record or the clipboard to the main
// queue, holding the window weakly. Made on the main thread by the window it serves.
class StreamWindowEventHandler : public CloudPhoneEventProtocol {
public:
    explicit StreamWindowEventHandler(AspectRatioWindowController* window);

    void didLoseControl(const QString& device, CloudPhoneCommunicator::TerminatedReason reason) override;
    void didAdd(const QString& device, bool successfully) override;
    void didEncounterError(const QString& device, int code) override;
    void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) override;
    void didUpdateScreenSize(const QString& device, const QSizeF& newSize) override;
    void didUpdateOrientation(const QString& device, int rotatedType) override;
    void didUpdateKeyboardState(
        const QString& device, const CloudPhoneCommunicator::DeviceKeyboardState& newState) override;
    void didCopyText(const QString& device, const QString& copiedText) override;
    void didReceivePushMessage(const QString& device, const std::optional<QString>& message) override;

private:
    const QPointer<AspectRatioWindowController> window_;
};

class StreamWindowStreamHandler : public CloudPhoneStreamProtocol {
public:
    explicit StreamWindowStreamHandler(AspectRatioWindowController* window);

    void didStreamReady(const QString& device, int rotation) override;
    void didReceiveFirstVideoFrame(const QString& device, int rotation) override;
    void didTimeout(const QString& device, CloudPhoneCommunicator::DeviceTimeoutReason reason) override;
    void didUpdateNetworkStatus(const QString& device, const QVariantMap& networkInfo) override;
    void didEncounterError(const QString& device, int code) override;
    void didUpdateConnection(const QString& device, int state, const std::optional<QString>& message) override;
    void StallDueToPoorNetwork(const QString& device) override;

private:
    const QPointer<AspectRatioWindowController> window_;
};

// The case name of a reason, and a keyboard state's field values, as the lines show them.
QString reasonName(CloudPhoneCommunicator::TerminatedReason reason);
QString reasonName(CloudPhoneCommunicator::DeviceTimeoutReason reason);
QString describe(const CloudPhoneCommunicator::DeviceKeyboardState& state);

// The delay shown for a network report's "rtt": 0...999 ms, 0 when missing or not an integer.
int networkDelayForReport(const QVariantMap& networkInfo);

} // namespace qel
