/*
 * Starts this window's stream and ends an input sync that its device leads. startStreaming reads
 * the saved settings into realTimeOptions_, asks the communicator to switch the device to UDP, and
 * the reply leads to startRealTimePlay, which passes those options on. The options must be filled
 * in before update is called, because the reply's path reads them.
 */
#include "qel/Home/AspectRatioWindowController.h"

#include "qel/Home/StreamStartSettings.h"
#include "qel/Home/StreamWindowEventHandler.h"
#include "qel/Home/WindowManager.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Web/Native2WebMessageSender.h"

namespace qel {

void AspectRatioWindowController::startStreaming()
{
    const StreamStartSettings settings = StreamStartSettings::read(*services_.settings);
    // Without a stored timeout, realTimeOptions_ keeps the value it already had.
    if (settings.operationTimeout)
        realTimeOptions_.operationTimeout = *settings.operationTimeout;
    realTimeOptions_.codecFormat = CloudPhoneCommunicator::CodecFormat::H265;
    realTimeOptions_.connectType = CloudPhoneCommunicator::DeviceConnectType::udp;
    realTimeOptions_.muted = settings.muted;
    // The pointer turns null when the controller is destroyed, so a reply that comes after the
    // window is gone does nothing.
    QPointer<AspectRatioWindowController> weak(this);
    services_.communicator->update(deviceKey(), CloudPhoneCommunicator::DeviceConnectType::udp, [weak](bool) {
        // Play starts whether the device was re-created for UDP or not.
        if (weak)
            weak->startRealTimePlay();
    });
}

void AspectRatioWindowController::startRealTimePlay()
{
    const QString id = deviceKey();
    CloudPhoneCommunicator& communicator = *services_.communicator;
    communicator.startRealTimePlay(id, realTimeOptions_, eventHandler_, streamHandler_, mainView_);
    // The markers follow the picture, which takes its shape with the first frame.
    if (CloudPhonePlayerView* player = communicator.playerView(id))
        connect(player, &CloudPhonePlayerView::pictureRectChanged, this,
            &AspectRatioWindowController::scheduleKeyMappingOverlayRefresh);
    communicator.setKeyboard(CloudPhoneCommunicator::DeviceKeyboardType::external, id);
    // The reply is not used.
    communicator.fetchDiskInfo(id, [](const std::optional<QVariantMap>&, const std::optional<Error>&) {});
}

void AspectRatioWindowController::rotatePlayerView(double degrees)
{
    services_.communicator->setPlayerRotation(degrees, mainView_);
}

void AspectRatioWindowController::endInputSyncLedByThisWindow()
{
    CloudPhoneCommunicator& communicator = *services_.communicator;
    // A window whose device does not lead the sync leaves it running.
    if (communicator.inputSyncMainDeviceID() != deviceKey())
        return;
    services_.sender->sendBatchControlStatus(2);
    communicator.stopInputSync();
    if (!manager_)
        return;
    // The other toolbars read their state from the communicator, so they are refreshed only after
    // stopInputSync has run.
    for (AspectRatioWindowController* other : manager_->windows())
        if (other != this)
            other->refreshInputSyncToolbarItem();
}

} // namespace qel
