#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/WindowManager.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Web/Native2WebMessageSender.h"

namespace qel {

void AspectRatioWindowController::startStreaming()
{
    streamStartSettings_ = StreamStartSettings::read(*services_.settings);
    QPointer<AspectRatioWindowController> weak(this);
    services_.communicator->update(deviceKey(), CloudPhoneCommunicator::DeviceConnectType::udp, [weak](bool) {
        // Play starts whether the device was re-created for UDP or not.
        if (weak)
            weak->startRealTimePlay();
    });
}

void AspectRatioWindowController::startRealTimePlay() { }

void AspectRatioWindowController::rotatePlayerView(double) { }

void AspectRatioWindowController::endInputSyncLedByThisWindow()
{
    CloudPhoneCommunicator& communicator = *services_.communicator;
    if (communicator.inputSyncMainDeviceID() != deviceKey())
        return;
    services_.sender->sendBatchControlStatus(2);
    communicator.stopInputSync();
    if (!manager_)
        return;
    for (AspectRatioWindowController* other : manager_->windows())
        if (other != this)
            other->refreshInputSyncToolbarItem();
}

} // namespace qel
