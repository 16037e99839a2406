/*
 * Fronts the streaming SDK: it starts and configures the library, looks up devices and players by
 * id, and tears everything down. SDK events arrive through two delegates that reach this object by
 * way of a shared CommunicatorRef, which the destructor clears. The device, player and handler
 * maps are guarded by mutex_, and the methods here copy what they need under it, then call devices
 * with it released. The authentication failure flag has a lock of its own.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "VUDevodi/QJDeviceAudioPlayer.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneEventDelegate.h"
#include "qel/Streaming/CloudPhoneEventProtocol.h"
#include "qel/Streaming/CloudPhonePlayerView.h"
#include "qel/Streaming/CloudPhoneStreamDelegate.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"
#include "qel/Streaming/CloudPhoneTouchEventForwarder.h"

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator");

} // namespace

CloudPhoneCommunicator::ClientInitOptions CloudPhoneCommunicator::ClientInitOptions::deployed()
{
    return ClientInitOptions { QString::fromUtf8(BuildValues::sdkAppKey), Area::domestic };
}

VUDevodiParamsObc CloudPhoneCommunicator::ClientInitOptions::makeClientParams() const
{
    VUDevodiParamsObc params;
    params.setAppKey(appKey.value_or(QString()));
    params.setIsOversea(area == Area::international);
    return params;
}

// Names only the area and leaves out the app key, so the log line in config doesn't reveal it.
QString CloudPhoneCommunicator::ClientInitOptions::description() const
{
    return QStringLiteral("ClientInitOptions(area: %1)")
        .arg(area == Area::international ? QStringLiteral("international") : QStringLiteral("domestic"));
}

CloudPhoneCommunicator::CloudPhoneCommunicator(SentryService& sentry, SettingsManager& settings)
    : sentry_(sentry)
    , settings_(settings)
    , audioPlayer_(std::make_shared<QJDeviceAudioPlayer>())
    , ref_(std::make_shared<CommunicatorRef>(this))
{
    // Made in the body because both need ref_, which must be set first. They get the reference
    // holder and not a bare this, so clearing it cuts off both.
    eventDelegate_ = std::make_shared<CloudPhoneEventDelegate>(ref_, sentry_);
    streamDelegate_ = std::make_shared<CloudPhoneStreamDelegate>(ref_, sentry_);
}

// Waits for adapter callbacks that are reading the facade right now.
CloudPhoneCommunicator::~CloudPhoneCommunicator()
{
    ref_->clear();
}

CloudPhoneCommunicator& CloudPhoneCommunicator::shared()
{
    static CloudPhoneCommunicator instance(SentryService::shared(), SettingsManager::shared());
    return instance;
}

void CloudPhoneCommunicator::setupWithLogPath(const QString& path)
{
    Diagnostics::line(typeName + QStringLiteral(".setupWithLogPath,path:") + path);
    VUDevodi::sdkInit(path);
}

void CloudPhoneCommunicator::config(
    const ClientInitOptions& clientOpts, std::shared_ptr<UserIdentityProviding> userIdentityProvider)
{
    Diagnostics::line(typeName + QStringLiteral(".configClient,path:") + clientOpts.description());
    clientOptions_ = clientOpts;
    client_ = VUDevodi::init(clientOpts.makeClientParams());
    userIdentityProvider_ = std::move(userIdentityProvider);
}

void CloudPhoneCommunicator::setAuthenticationFailureHandler(AuthenticationFailureHandler handler)
{
    authenticationFailureHandler_ = std::move(handler);
}

// Tears down in stages: stop the streams, close the devices, empty the maps, drop the delegates,
// and clean up the SDK last, once the devices have been told to close.
void CloudPhoneCommunicator::destory()
{
    Diagnostics::line(typeName + QStringLiteral(".destory"));
    QStringList streaming;
    {
        std::lock_guard lock(mutex_);
        // A copy of the keys lets stopRealTimePlay run without mutex_ held and change the map
        // without upsetting the loop.
        streaming = realTimeDevices_.keys();
    }
    for (const QString& key : streaming)
        stopRealTimePlay(key);

    std::vector<std::shared_ptr<QJDevice>> devices;
    {
        std::lock_guard lock(mutex_);
        realTimeDevices_.clear();
        // The copied pointers keep the devices alive while close() runs unlocked, even if devices_
        // changes meanwhile.
        devices = devices_;
    }
    for (const auto& device : devices)
        device->close();

    // Handlers and forwarders are released outside the lock: their owners may call back.
    decltype(deviceEventHandlers_) eventHandlers;
    decltype(streamEventHandlers_) streamHandlers;
    decltype(touchEventForwarders_) forwarders;
    {
        std::lock_guard lock(mutex_);
        devices_.clear();
        deviceMap_.clear();
        realTimeDeviceParamsMap_.clear();
        realTimeDevicePlayerMap_.clear();
        // Exchanging leaves the member empty and moves its contents into a local, which lives
        // until this method returns, after the SDK cleanup.
        eventHandlers = std::exchange(deviceEventHandlers_, {});
        streamHandlers = std::exchange(streamEventHandlers_, {});
        inputSyncMainDeviceID_.reset();
        inputSyncDeviceIDs_.clear();
        isInputSyncEnabled_ = false;
        forwarders = std::exchange(touchEventForwarders_, {});
    }
    // The constructor makes these delegates, and neither setupWithLogPath nor config makes them
    // again.
    eventDelegate_.reset();
    streamDelegate_.reset();
    authenticationFailureHandler_ = nullptr;
    {
        std::lock_guard lock(authenticationFailureLock_);
        isHandlingAuthenticationFailure_ = false;
    }
    VUDevodi::sdkCleanup();
}

void CloudPhoneCommunicator::revokeOtherUsersAccess(const QString& deviceID)
{
    // The lookup returns its own shared pointer, so the device stays alive through the call and
    // mutex_ is already released.
    if (auto found = device(deviceID))
        found->kickoutOther();
    else
        Diagnostics::line(typeName + QStringLiteral(".revokeOtherUsersAccess(for:), Device[") + deviceID
            + QStringLiteral("] is null"));
}

// The answer can be outdated as soon as the lock is released. To use the device, call device() and
// check for null instead of asking here first.
bool CloudPhoneCommunicator::hasDevice(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return deviceMap_.contains(deviceID);
}

// Gives null for an unknown id; otherwise the caller shares ownership, so the device outlives its
// removal from the map.
std::shared_ptr<QJDevice> CloudPhoneCommunicator::device(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return deviceMap_.value(deviceID);
}

// Looks in the player map alone, so a known device without a player gives false.
bool CloudPhoneCommunicator::hasPlayer(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    return realTimeDevicePlayerMap_.contains(deviceID);
}

} // namespace qel
