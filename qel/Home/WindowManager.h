#pragma once

#include "qel/Home/CloudPhoneWindowArrangement.h"
#include "qel/Home/StreamWindowServices.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

namespace qel {

class AspectRatioWindowController;

// The registry of open stream windows, in order of creation: it opens, brings to the front,
// closes, places and tiles them. It holds each window until the window closes (the window
// then removes itself and frees itself). A window is found by its device id; lookups take the
// first match. Main thread only.
class WindowManager {
public:
    explicit WindowManager(StreamWindowServices services);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // The shared registry opens the windows that the add-device queue asks for.
    static WindowManager& shared();
    // Makes this registry the one that openCloudPhoneWindow opens windows in, until it is destroyed.
    void installAsCloudPhoneWindowOpener();

    static constexpr QPointF cascadeOffset { 36, -56 };

    const QList<AspectRatioWindowController*>& windows() const { return windows_; }

    // A window without a device (device 0, "null"), centred and shown.
    AspectRatioWindowController* createWindow();
    // The registered window of the device, brought to the front; else a new window, placed
    // relative to the last visible one and shown.
    AspectRatioWindowController* openWindow(int deviceID, const QString& deviceName);
    // True only when a visible window was brought forward. A registered window that is not
    // visible is closed (its stream stopped), so the device can be opened anew.
    bool activateWindow(int deviceID);

    // Each stops the windows' streams (device ids above 0), then closes the windows.
    void closeAllWindows();
    void closeAllWindowsExcept(int deviceID);
    void closeWindows(const QList<int>& deviceIDs);

    void placeNewWindow(AspectRatioWindowController* controller, const AspectRatioWindowController* reference);
    void arrangeWindows(
        const QList<AspectRatioWindowController*>& controllers, const CloudPhoneWindowArrangement& arrangement);

    // From the window's will-close: every entry of the controller leaves the registry.
    void removeWindow(AspectRatioWindowController* controller);

private:
    AspectRatioWindowController* makeWindow(int deviceID, const QString& deviceName);
    void close(QList<AspectRatioWindowController*> controllers);
    // Places the window now, and again once its frame is known if that changes it.
    void place(AspectRatioWindowController* controller, std::function<void()> placement);

    StreamWindowServices services_;
    QList<AspectRatioWindowController*> windows_;
    bool isInstalledOpener_ = false;
};

} // namespace qel
