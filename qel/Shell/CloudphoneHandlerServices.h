#pragma once

#include "qel/Home/CloudPhoneWindowArrangement.h"
#include "qel/Platform/Error.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qel {

class AspectRatioWindowController;

// What the cloud-phone messages drive: the streaming facade, its add queue and the stream
// windows. Main thread only; the two completions come on SDK threads.
class CloudphoneHandlerServices {
public:
    // A device preview as the facade took it.
    struct Preview {
        std::optional<QByteArray> data;
        int rotation = 0; // quarter turns
        QString description; // the snapshot record's textual form, without the image bytes
    };
    using PreviewCompletion = std::function<void(const std::optional<Preview>& preview,
        const std::optional<QString>& deviceKey, const std::optional<Error>& error)>;
    using CommandCompletion = std::function<void(const std::optional<Error>& error)>;

    virtual ~CloudphoneHandlerServices() = default;

    // Streaming facade.
    virtual void refreshUserToken() = 0;
    virtual void removeDevice(const QString& deviceKey) = 0;
    // A 720 x 1280 WebP preview of the given quality.
    virtual void capturePreview(const QString& deviceKey, qint64 quality, PreviewCompletion completion) = 0;
    // The line as the device's shell runs it.
    virtual void sendShellLine(const QString& line, const QString& deviceKey, CommandCompletion completion) = 0;
    virtual std::optional<QString> inputSyncMainDeviceID() const = 0;
    virtual void configureInputSync(const QString& mainDeviceID, const QStringList& deviceIDs) = 0;
    virtual void setInputSyncEnabled(bool enabled) = 0;
    virtual void stopInputSync() = 0;

    // Add queue.
    virtual void setDeviceEntry(const QString& deviceKey,
        const std::optional<CloudPhoneCommunicator::DeviceOptions>& options, const QString& uid, const QString& token)
        = 0;
    // Adds the device when announced, then opens its window unless it already plays.
    virtual void requestOpen(qint64 deviceID, const QString& deviceName) = 0;
    // Queues the add of an announced device that the facade does not hold yet; false when there
    // is nothing to add. The completion comes on a later main-loop turn: whether it was added.
    virtual bool requestAdd(qint64 deviceID, std::function<void(bool added)> completion) = 0;

    // Stream windows.
    virtual bool activateWindow(qint64 deviceID) = 0;
    virtual AspectRatioWindowController* openWindow(qint64 deviceID, const QString& deviceName) = 0;
    virtual void closeAllWindows() = 0;
    virtual void closeAllWindows(qint64 exceptDeviceID) = 0;
    virtual void closeWindows(const QList<qint64>& deviceIDs) = 0;
    virtual void arrangeWindows(
        const QList<AspectRatioWindowController*>& controllers, const CloudPhoneWindowArrangement& arrangement)
        = 0;
    // The synchronisation item of every registered window, in registry order.
    virtual void refreshInputSyncToolbarItems() = 0;
};

} // namespace qel
