#pragma once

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
class StreamWindowEventHandler {
public:
    explicit StreamWindowEventHandler(AspectRatioWindowController* window);

    void didLoseControl(const QString& device, const QString& reason);
    void didAdd(const QString& device, bool successfully);
    void didEncounterError(const QString& device, qint64 code);
    void didUpdateConnection(const QString& device, qint64 state, const std::optional<QString>& message);
    void didUpdateScreenSize(const QString& device, QSizeF newSize);
    void didUpdateOrientation(const QString& device, qint64 rotatedType);
    void didUpdateKeyboardState(const QString& device, bool imeActive, const QString& stateDescription);
    void didCopyText(const QString& device, const QString& copiedText);
    void didReceivePushMessage(const QString& device, const std::optional<QString>& message);

private:
    const QPointer<AspectRatioWindowController> window_;
};

class StreamWindowStreamHandler {
public:
    explicit StreamWindowStreamHandler(AspectRatioWindowController* window);

    void didStreamReady(const QString& device, qint64 rotation);
    void didReceiveFirstVideoFrame(const QString& device, qint64 rotation);
    void didTimeout(const QString& device, const QString& reason);
    void didUpdateNetworkStatus(const QString& device, const QVariantMap& networkInfo);
    void didEncounterError(const QString& device, qint64 code);
    void didUpdateConnection(const QString& device, qint64 state, const std::optional<QString>& message);
    void StallDueToPoorNetwork(const QString& device);

private:
    const QPointer<AspectRatioWindowController> window_;
};

// The delay shown for a network report's "rtt": 0...999 ms, 0 when missing or not an integer.
int networkDelayForReport(const QVariantMap& networkInfo);

} // namespace qel
