#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator");
const QString streamCategory = QStringLiteral("cloud_phone.stream");

} // namespace

void CloudPhoneCommunicator::stopRealTimePlay(const QString& deviceID)
{
    bool hasPlayerView = false;
    std::shared_ptr<QJDevice> found;
    {
        std::lock_guard lock(mutex_);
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
    found->setAudioDelegate(nullptr);
    found->stopRealPlay();
    found->setPlayDelegate(nullptr);

    // Released outside the lock: the handlers' owners may call back into the facade.
    QPointer<QWidget> player;
    std::shared_ptr<CloudPhoneTouchEventForwarder> forwarder;
    std::shared_ptr<CloudPhoneEventProtocol> eventHandler;
    std::shared_ptr<CloudPhoneStreamProtocol> streamHandler;
    {
        std::lock_guard lock(mutex_);
        realTimeDevices_.remove(deviceID);
        player = realTimeDevicePlayerMap_.take(deviceID);
        forwarder = touchEventForwarders_.take(deviceID);
        eventHandler = deviceEventHandlers_.take(deviceID);
        streamHandler = streamEventHandlers_.take(deviceID);
    }
    if (player) {
        player->setParent(nullptr);
        player->deleteLater();
    }
}

} // namespace qel
