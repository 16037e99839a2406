#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/WindowActiveManager.h"
#include "qel/Platform/Diagnostics.h"

namespace qel {

// Rotation follows the phone only in the active window; an inactive one keeps its orientation
// until it is active when the next rotation arrives.
void AspectRatioWindowController::handleFirstVideoFrame(const QString& device, int rotation)
{
    if (!services_.activeManager->isActive(deviceID_))
        return;
    Diagnostics::line(QStringLiteral("AspectRatioWindowController.callback.rt.didReceiveFirstVideoFrame,device:")
        + device + QStringLiteral(", rotation: ") + QString::number(rotation));
    applyDeviceRotation(rotation);
}

void AspectRatioWindowController::handleOrientation(const QString& device, int rotatedType)
{
    if (!services_.activeManager->isActive(deviceID_))
        return;
    Diagnostics::line(QStringLiteral("AspectRatioWindowController.callback.didUpdateOrientation,device:") + device
        + QStringLiteral(",rotatedType:") + QString::number(rotatedType));
    applyDeviceRotation(rotatedType);
}

void AspectRatioWindowController::handleNetworkDelay(int rtt)
{
    viewModel_.currentRTT = rtt;
    // During a drag the button is redrawn once, when the drag ends.
    if (isWindowLiveResizing_)
        pendingPingAppearanceRefresh_ = true;
    else
        refreshPingButton();
}

void AspectRatioWindowController::handleKeyboardState(bool imeActive)
{
    if (imeActive == isIMEInputActive_)
        return;
    isIMEInputActive_ = imeActive;
    if (!imeActive)
        return;
    // The phone's own input method takes the keys: nothing key-mapped may stay held.
    releaseHeldKeyMappingInput();
}

} // namespace qel
