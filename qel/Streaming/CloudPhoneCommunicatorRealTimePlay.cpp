/*
 * Starts and stops the video stream of a registered device and ties it to a player widget. A start
 * builds the player, routes its touches to performInput, stores it with its handlers, starts the
 * SDK and then lists the device as streaming; a stop detaches the SDK, takes the entries out and
 * deletes the widget later. The entry in realTimeDevicePlayerMap_ marks a stream as taken even
 * when its widget is gone, until a stop removes it. As widgets are created and destroyed here,
 * starting and stopping belong on the main thread.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "VUDevodi/QJDeviceAudioPlayer.h"
#include "VUDevodi/QJDeviceVideoView.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"
#include "qel/Streaming/CloudPhoneTouchEventForwarder.h"
#include "qel/Streaming/CloudPhoneTouchView.h"

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator");
const QString streamCategory = QStringLiteral("cloud_phone.stream");
const QString startName = QStringLiteral("startRealTimePlay(forDevice:with:deviceEventHandler:streamEventHandler:in:)");

QString videoQualityName(CloudPhoneCommunicator::VideoQuality quality)
{
    using Q = CloudPhoneCommunicator::VideoQuality;
    switch (quality) {
    case Q::p240:
        return QStringLiteral("p240");
    case Q::p360:
        return QStringLiteral("p360");
    case Q::p480:
        return QStringLiteral("p480");
    case Q::p540:
        return QStringLiteral("p540");
    case Q::p720:
        return QStringLiteral("p720");
    case Q::p1080:
        return QStringLiteral("p1080");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number; the name is
    // then empty.
    return {};
}

QString sizeText(const QSizeF& size)
{
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

} // namespace

// Neighbouring qualities can share a rate: p480 and p540 both give 2048. A value outside the
// enumerators gives 0.
int CloudPhoneCommunicator::bitrateKbps(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::p240:
    case VideoQuality::p360:
        return 1024;
    case VideoQuality::p480:
    case VideoQuality::p540:
        return 2048;
    case VideoQuality::p720:
        return 3072;
    case VideoQuality::p1080:
        return 4096;
    }
    return 0;
}

// Casting an unchecked number would yield a quality that the switches here do not handle. 0 to 5
// are accepted; -1 and 6 give no value.
std::optional<CloudPhoneCommunicator::VideoQuality> CloudPhoneCommunicator::videoQuality(int rawValue)
{
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<VideoQuality>(rawValue);
}

// The casts drop fractions, so 359.9 becomes 359. Sizes must not be negative, since converting a
// negative floating value to an unsigned type is undefined.
QJSizeObc CloudPhoneCommunicator::makeSDKSize(const QSizeF& size)
{
    QJSizeObc sdkSize;
    sdkSize.setHeight(static_cast<uint32_t>(size.height()));
    sdkSize.setWidth(static_cast<uint32_t>(size.width()));
    return sdkSize;
}

// Capture and client size are both the display size. The connect type is not passed on here:
// transport is part of the device's config, and update registers the device again to change it.
QJMediaParamsObc CloudPhoneCommunicator::DeviceRealTimeOptions::makeMediaParams() const
{
    QJMediaParamsObc params;
    params.setVideoType(static_cast<int>(codecFormat));
    params.setBitrateKbps(bitrateKbps(videoQuality));
    params.setFps(static_cast<int32_t>(fps));
    params.setCaptureSize(makeSDKSize(displaySize));
    params.setClientSize(makeSDKSize(displaySize));
    params.setMute(muted);
    // A timeout of zero or less is not passed on, so the value that the params object starts with
    // stays in force. The same holds for the stream timeout.
    if (operationTimeout > 0)
        params.setNoOpTimeout(static_cast<int32_t>(operationTimeout));
    if (streamTimeout > 0)
        params.setNoStreamTimeout(static_cast<int32_t>(streamTimeout));
    return params;
}

QString CloudPhoneCommunicator::DeviceRealTimeOptions::description() const
{
    // Each arg call fills the lowest markers still open, so the order of the calls must follow the
    // numbers: the first fills %1 to %3, the next three %4 to %6, and the last %7 and %8.
    return QStringLiteral("DeviceRealTimeOptions(displaySize: %1, videoQuality: %2, codecFormat: %3, fps: %4, "
                          "streamTimeout: %5, operationTimeout: %6, connectType: %7, muted: %8)")
        .arg(sizeText(displaySize), videoQualityName(videoQuality),
            codecFormat == CodecFormat::H264 ? QStringLiteral("H264") : QStringLiteral("H265"))
        .arg(fps)
        .arg(streamTimeout)
        .arg(operationTimeout)
        .arg(connectType == DeviceConnectType::tcp ? QStringLiteral("tcp") : QStringLiteral("udp"),
            muted ? QStringLiteral("true") : QStringLiteral("false"));
}

// Needs a device that has been added and has no player entry; otherwise it leaves a log line and a
// breadcrumb and changes nothing. The handlers are held until the stream stops.
void CloudPhoneCommunicator::startRealTimePlay(const QString& deviceID, const DeviceRealTimeOptions& options,
    std::shared_ptr<CloudPhoneEventProtocol> deviceEventHandler,
    std::shared_ptr<CloudPhoneStreamProtocol> streamEventHandler, QWidget* container)
{
    std::shared_ptr<QJDevice> found;
    bool playerExists = false;
    {
        // Both answers come from one lock, so they describe the same moment.
        std::lock_guard lock(mutex_);
        found = deviceMap_.value(deviceID);
        playerExists = realTimeDevicePlayerMap_.contains(deviceID);
    }
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral(".") + startName + QStringLiteral("设备") + deviceID
            + QStringLiteral("尚未没添加"));
        sentry_.addBreadcrumb(streamCategory, QStringLiteral("sdk.startRealTimePlay.device_missing"),
            SentryService::BreadcrumbLevel::warning, deviceID);
        return;
    }
    // A running stream is never replaced. It has to be stopped first, even if its container has
    // already deleted the widget.
    if (playerExists) {
        Diagnostics::line(typeName + QStringLiteral(".") + startName + QStringLiteral("设备渲染代理已存在。"));
        sentry_.addBreadcrumb(streamCategory, QStringLiteral("sdk.startRealTimePlay.player_exists"),
            SentryService::BreadcrumbLevel::warning, deviceID);
        return;
    }

    auto* player = new CloudPhonePlayerView(deviceID, QRect());
    // findPlayer recognises the player by this name among the container's children, so the two
    // must use the same tag.
    player->setObjectName(QString::number(playerViewTag));
    std::weak_ptr<const bool> alive = alive_;
    // Going through performInput instead of straight to the device is what lets touches on a main
    // device reach its sync group.
    auto forwarder = std::make_shared<CloudPhoneTouchEventForwarder>([this, alive, deviceID](InputAction action) {
        if (alive.lock())
            performInput(deviceID, action);
    });
    player->touchView()->delegate = forwarder;
    player->onFirstVideoFrameReceived = [this, alive](const std::optional<QString>& uuid) {
        if (alive.lock())
            handleFirstVideoFrame(uuid);
    };
    // The container may delete the player before the stream stops; the SDK threads that read
    // its video view must not find it from then on.
    player->onDestroying = [this, alive, deviceID, player] {
        if (alive.lock())
            forgetPlayer(deviceID, player);
    };
    // From here on the container owns the player. Without a container it has no parent and lives
    // until the stop deletes it.
    if (container)
        player->setParent(container);
    player->pinToSuperview();
    player->applyRotation(0);
    // QWidget::setParent hides the widget, so it has to be shown explicitly.
    player->show();

    // The handlers, the player and the forwarder appear together; the device joins the
    // streaming set once its play has started.
    {
        // Filled before the SDK starts, so that callbacks during the start already find the
        // handlers and the player.
        std::lock_guard lock(mutex_);
        deviceEventHandlers_.insert(deviceID, std::move(deviceEventHandler));
        streamEventHandlers_.insert(deviceID, std::move(streamEventHandler));
        touchEventForwarders_.insert(deviceID, forwarder);
        realTimeDevicePlayerMap_.insert(deviceID, player);
    }
    // A muted stream gets no audio delegate at all, in addition to the mute flag in its media
    // parameters.
    if (!options.muted)
        found->setAudioDelegate(audioPlayer_);
    // Attached before the play starts, so that early stream events have a receiver.
    found->setPlayDelegate(streamDelegate_);
    found->startRealPlay(options.makeMediaParams(), player->renderView());
    {
        std::lock_guard lock(mutex_);
        realTimeDevices_.insert(deviceID, found);
    }
    Diagnostics::line(typeName + QStringLiteral(".startRealTimePlay,设备:") + deviceID + QStringLiteral(",options:")
        + options.description());
    sentry_.addBreadcrumb(
        streamCategory, QStringLiteral("sdk.startRealTimePlay"), SentryService::BreadcrumbLevel::info, deviceID);
}

// Needs both a player entry and a registered device, which is why closeAndUnregister calls it
// before it drops the device.
void CloudPhoneCommunicator::stopRealTimePlay(const QString& deviceID)
{
    bool hasPlayerView = false;
    std::shared_ptr<QJDevice> found;
    {
        std::lock_guard lock(mutex_);
        // Asks for the entry, not for a live widget: after forgetPlayer the pointer is null, but
        // the SDK stream still runs and must be stoppable.
        hasPlayerView = realTimeDevicePlayerMap_.contains(deviceID);
        found = deviceMap_.value(deviceID);
    }
    if (!hasPlayerView) {
        Diagnostics::line(typeName + QStringLiteral(".stopRealTimePlay(deviceID:)设备渲染代理不存在"));
        sentry_.addBreadcrumb(streamCategory, QStringLiteral("sdk.stopRealTimePlay.player_missing"),
            SentryService::BreadcrumbLevel::warning, deviceID);
        return;
    }
    if (!found) {
        Diagnostics::line(
            typeName + QStringLiteral(".stopRealTimePlay(deviceID:)设备") + deviceID + QStringLiteral("尚未没添加"));
        sentry_.addBreadcrumb(streamCategory, QStringLiteral("sdk.stopRealTimePlay.device_missing"),
            SentryService::BreadcrumbLevel::warning, deviceID);
        return;
    }
    Diagnostics::line(typeName + QStringLiteral(".stopRealTimePlay,设备:") + deviceID);
    sentry_.addBreadcrumb(
        streamCategory, QStringLiteral("sdk.stopRealTimePlay"), SentryService::BreadcrumbLevel::info, deviceID);
    // Audio is cut off first, while the play delegate stays attached until stopRealPlay has
    // returned.
    found->setAudioDelegate(nullptr);
    found->stopRealPlay();
    found->setPlayDelegate(nullptr);

    // Released outside the lock: the handlers' owners may call back into the facade.
    QPointer<CloudPhonePlayerView> player;
    std::shared_ptr<CloudPhoneTouchEventForwarder> forwarder;
    std::shared_ptr<CloudPhoneEventProtocol> eventHandler;
    std::shared_ptr<CloudPhoneStreamProtocol> streamHandler;
    {
        std::lock_guard lock(mutex_);
        // The entries leave under one lock, so a reader finds the stream either complete or gone.
        realTimeDevices_.remove(deviceID);
        player = realTimeDevicePlayerMap_.take(deviceID);
        forwarder = touchEventForwarders_.take(deviceID);
        eventHandler = deviceEventHandlers_.take(deviceID);
        streamHandler = streamEventHandlers_.take(deviceID);
    }
    // Null when the container has already deleted the widget.
    if (player) {
        // Detaching takes the player out of the container at once, so findPlayer no longer meets
        // it and a new player can take its place. The deletion waits for the event loop, which
        // matters when the stop comes from the player's own event handling.
        player->setParent(nullptr);
        player->deleteLater();
    }
}

// Runs while a player is being destroyed. Taking the lock makes the destruction wait for a reader
// such as playerFrameRates that is still using the widget.
void CloudPhoneCommunicator::forgetPlayer(const QString& deviceID, const CloudPhonePlayerView* player)
{
    std::lock_guard lock(mutex_);
    const auto found = realTimeDevicePlayerMap_.find(deviceID);
    // The stream keeps its entry: a stop still has to reach the SDK.
    if (found != realTimeDevicePlayerMap_.end() && found->data() == player)
        *found = nullptr;
}

// Forwards the first frame to the stream handler of a device that is listed as streaming. A
// missing ID, or one whose stream has been stopped, is ignored.
void CloudPhoneCommunicator::handleFirstVideoFrame(const std::optional<QString>& deviceID)
{
    if (!deviceID)
        return;
    std::shared_ptr<QJDevice> streaming;
    std::shared_ptr<CloudPhoneStreamProtocol> handler;
    {
        std::lock_guard lock(mutex_);
        streaming = realTimeDevices_.value(*deviceID);
        handler = streamEventHandlers_.value(*deviceID);
    }
    if (!streaming)
        return;
    const auto config = streaming->config();
    // Prefers the ID in the device's config and falls back to the player's own when the config is
    // missing or its ID is empty.
    const QString reported = config && !config->deviceID().isEmpty() ? config->deviceID() : *deviceID;
    Diagnostics::line(QStringLiteral("CloudPhoneCommunicator.streamDelegate.onFirstVideoFrameReceived,device:")
        + reported + QStringLiteral(")"));
    // Called without the lock, so the handler may call back into the communicator; the copied
    // pointer keeps it alive even if the stream stops meanwhile.
    if (handler)
        handler->didReceiveFirstVideoFrame(reported, static_cast<int>(streaming->rotation()));
}

void CloudPhoneCommunicator::updateVideoViewRotation(double degrees, QWidget* container)
{
    setPlayerRotation(degrees, container);
}

namespace {

// The first direct child named as a player view, when it is one.
CloudPhonePlayerView* findPlayer(QWidget* container)
{
    if (!container)
        return nullptr;
    // Only direct children are searched, and the first widget with this name decides: if it is of
    // another class, the cast gives null and the search ends.
    const QString tag = QString::number(CloudPhoneCommunicator::playerViewTag);
    for (QObject* child : container->children()) {
        if (child->isWidgetType() && child->objectName() == tag)
            return qobject_cast<CloudPhonePlayerView*>(child);
    }
    return nullptr;
}

} // namespace

// Addresses the player through its container, not a device ID, and does nothing when the container
// is null or holds no player.
void CloudPhoneCommunicator::setPlayerRotation(double degrees, QWidget* container)
{
    if (auto* player = findPlayer(container))
        player->applyRotation(degrees);
}

// Landscape means 90 degrees and portrait 0, with the same lookup as setPlayerRotation.
void CloudPhoneCommunicator::updateVideoViewOrientation(bool lanscape, QWidget* container)
{
    if (auto* player = findPlayer(container))
        player->applyRotation(lanscape ? 90 : 0);
}

// Looks at the player entry only. An ID that was never added also gives true, and
// startRealTimePlay then refuses it.
bool CloudPhoneCommunicator::deviceCanStartPlay(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return !realTimeDevicePlayerMap_.contains(deviceID);
}

std::shared_ptr<QJDevice> CloudPhoneCommunicator::getRealTimeDevice(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return realTimeDevices_.value(deviceID);
}

// The list is a copy and may be out of date as soon as the lock is released.
QStringList CloudPhoneCommunicator::getAllRealTimeDeviceIDs() const
{
    std::lock_guard lock(mutex_);
    return realTimeDevices_.keys();
}

// Null both for an unknown ID and for a player that its container has deleted.
CloudPhonePlayerView* CloudPhoneCommunicator::playerView(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return realTimeDevicePlayerMap_.value(deviceID).data();
}

} // namespace qel
