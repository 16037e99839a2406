/*
 * Registers cloud phones in the communicator's maps, swaps their transport and drops them again.
 * An add gets its parameters from the given host and port, from the config kept by an earlier
 * registration, or from a request through client_; the three routes meet in registerDevice, after
 * uid, transport and token have been set. An update closes the old device and registers its config
 * again under the same key. mutex_ guards the maps and is held for short lookups and changes, not
 * while a device is created, stopped or closed, since the methods called there lock it themselves
 * or leave to the SDK.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator");
const QString addName = typeName + QStringLiteral(".add(deviceID:options:userID:userToken:completionHandler:)");

// Callers may pass no completion, and calling an empty one would throw.
void complete(const CloudPhoneCommunicator::Completion& completion, bool result)
{
    if (completion)
        completion(result);
}

QString connectTypeName(CloudPhoneCommunicator::DeviceConnectType type)
{
    return type == CloudPhoneCommunicator::DeviceConnectType::tcp ? QStringLiteral("tcp") : QStringLiteral("udp");
}

} // namespace

// Completes with true only after registerDevice has stored the device. The host and cache routes
// complete before this returns, while the answer to a request is handled later on the main queue.
void CloudPhoneCommunicator::add(const QString& deviceID, const std::optional<DeviceOptions>& options,
    const std::optional<QString>& userIDArgument, const std::optional<QString>& userTokenArgument,
    Completion completionHandler)
{
    if (hasDevice(deviceID)) {
        Diagnostics::line(addName + QStringLiteral(",设备") + deviceID + QStringLiteral("已存在。"));
        return complete(completionHandler, false);
    }
    // The provider is needed only when an argument is absent, and this check is what makes the
    // dereferences below valid. An argument that holds an empty string counts as given.
    if ((!userIDArgument || !userTokenArgument) && !userIdentityProvider_) {
        Diagnostics::line(addName + QStringLiteral(",用户身份信息错误"));
        return complete(completionHandler, false);
    }
    // The two values fall back independently, so a given user ID can be paired with the provider's
    // token.
    const QString userID = userIDArgument ? *userIDArgument : userIdentityProvider_->userID();
    const QString userToken = userTokenArgument ? *userTokenArgument : userIdentityProvider_->userToken();

    // Host and port count only together. With just one of them the add goes on to the cache or the
    // request, and connectType is all that is used of the options.
    if (options && options->hostStr && options->port) {
        // A port outside 16 bits would silently connect elsewhere.
        if (*options->port < 0 || *options->port > 65535)
            return complete(completionHandler, false);
        auto params = std::make_shared<QJDeviceParamsObc>();
        params->setDeviceID(deviceID);
        params->setIpAddress(*options->hostStr);
        // The range check makes this cast exact; without it 65616 would wrap to 80.
        params->setPort(uint16_t(*options->port));
        params->setUid(userID);
        params->setTransport(int(options->connectType));
        Error error;
        const auto token = deviceToken(deviceID, userID, userToken, &error);
        if (!token) {
            Diagnostics::line(addName + QStringLiteral(",deviceID:") + deviceID + QStringLiteral(",token序列化失败:")
                + error.localizedDescription());
            return complete(completionHandler, false);
        }
        params->setToken(*token);
        return complete(completionHandler, registerDevice(params));
    }

    const DeviceConnectType connectType = options ? options->connectType : DeviceConnectType::udp;
    std::shared_ptr<QJDeviceParamsObc> cached;
    {
        // The lock covers the lookup alone, because registerDevice takes mutex_ again further
        // down. The shared pointer keeps the config alive meanwhile.
        std::lock_guard lock(mutex_);
        cached = realTimeDeviceParamsMap_.value(deviceID);
    }
    // Removing a device leaves its entry in this map, so adding the phone again skips the request.
    if (cached) {
        Diagnostics::line(typeName + QStringLiteral(".addDevice,设备:") + deviceID + QStringLiteral(",使用缓存配置"));
        return complete(completionHandler, finishDeviceParams(cached, connectType, userID, userToken));
    }

    Diagnostics::line(typeName + QStringLiteral(".addDevice,设备:") + deviceID + QStringLiteral(",请求配置"));
    // Every end of an add completes, so that the add-device queue never waits for good.
    if (!client_)
        return complete(completionHandler, false);
    // The callback holds a raw this, which may be gone when the answer comes. The weak token tells
    // it so without keeping the communicator alive.
    std::weak_ptr<const bool> alive = alive_;
    client_->getDeviceParams(deviceID, userID, userToken,
        [this, alive, deviceID, connectType, userID, userToken, completionHandler](
            const std::shared_ptr<QJDeviceParamsObc>& params, const std::optional<QJError>& error) {
            // The registries change on the main thread only.
            MainQueue::async([=, this] {
                // Only captured copies may be used on this path, as the members no longer exist.
                if (!alive.lock())
                    return complete(completionHandler, false);
                if (error) {
                    Diagnostics::line(QStringLiteral("Optional<CloudPhoneCommunicator>.loadDeviceInfo,error:")
                        + error->description());
                    return complete(completionHandler, false);
                }
                if (!params)
                    return complete(completionHandler, false);
                // Another add of the key may have finished while this one waited.
                if (hasDevice(deviceID)) {
                    Diagnostics::line(addName + QStringLiteral(",设备") + deviceID + QStringLiteral("已存在。"));
                    return complete(completionHandler, false);
                }
                complete(completionHandler, finishDeviceParams(params, connectType, userID, userToken));
            });
        });
}

// Fills in what depends on the caller, then registers. The parameters may be the cached object
// itself, changed in place, so transport, uid and token must all be overwritten or the values of
// an earlier add would stay. When the token fails, nothing is registered.
bool CloudPhoneCommunicator::finishDeviceParams(const std::shared_ptr<QJDeviceParamsObc>& params,
    DeviceConnectType connectType, const QString& userID, const QString& userToken)
{
    params->setTransport(int(connectType));
    params->setUid(userID);
    Error error;
    const auto token = deviceToken(params->deviceID(), userID, userToken, &error);
    if (!token) {
        Diagnostics::line(QStringLiteral("JSON 序列化失败: ") + error.localizedDescription());
        return false;
    }
    params->setToken(*token);
    return registerDevice(params);
}

// Expects a key that is not registered: the map insert would replace an existing entry, while
// devices_ would hold both devices. If creation fails, no registry has changed.
bool CloudPhoneCommunicator::registerDevice(const std::shared_ptr<QJDeviceParamsObc>& params)
{
    auto device = createDeviceWithInfo(params);
    if (!device)
        return false;
    const QString key = params->deviceID();
    const auto config = device->config();
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
    deviceMap_.insert(key, device);
    // The cache keeps the config that the device reports, not the params passed in. Without one
    // the old entry goes too, so a later add asks for fresh parameters.
    if (config)
        realTimeDeviceParamsMap_.insert(key, config);
    else
        realTimeDeviceParamsMap_.remove(key);
    return true;
}

std::shared_ptr<QJDevice> CloudPhoneCommunicator::createDeviceWithInfo(const std::shared_ptr<QJDeviceParamsObc>& params)
{
    if (!client_)
        return nullptr;
    QJError error;
    auto device = client_->createDevice(params, eventDelegate_, &error);
    if (!device)
        Diagnostics::line(typeName + QStringLiteral(".createDeviceWithInfo(_:),error:") + error.description());
    return device;
}

// The order matters: stopRealTimePlay looks the device up in deviceMap_ and gives up when it is
// missing, so the stream ends first, then the device closes, then the entries go. The cached
// parameters stay.
void CloudPhoneCommunicator::closeAndUnregister(const QString& deviceID, const std::shared_ptr<QJDevice>& device)
{
    bool streaming = false;
    {
        std::lock_guard lock(mutex_);
        streaming = realTimeDevices_.contains(deviceID);
    }
    if (streaming)
        stopRealTimePlay(deviceID);
    device->close();
    std::lock_guard lock(mutex_);
    deviceMap_.remove(deviceID);
    std::erase_if(devices_, [&](const std::shared_ptr<QJDevice>& known) {
        return known->config() && known->config()->deviceID() == deviceID;
    });
}

// Also completes with false when the phone is unknown, has no config or already uses this
// transport; in those cases the registration is left as it was.
void CloudPhoneCommunicator::update(
    const QString& deviceID, DeviceConnectType connectType, Completion completionHandler)
{
    const auto found = device(deviceID);
    if (!found || !found->config() || found->config()->transport() == int(connectType))
        return complete(completionHandler, false);
    closeAndUnregister(deviceID, found);
    // The local pointer keeps the old device and its config alive after the registries have
    // dropped them. Only the transport changes; the rest of the config is carried over to the new
    // device.
    const auto config = found->config();
    config->setTransport(int(connectType));
    // False when the SDK refused the new device: the phone is no longer added then.
    complete(completionHandler, registerDevice(config));
    Diagnostics::line(typeName + QStringLiteral(".udpdateDevice,deviceID:") + deviceID + QStringLiteral(",connectType:")
        + connectTypeName(connectType));
}

void CloudPhoneCommunicator::remove(const QString& deviceID)
{
    const auto found = device(deviceID);
    if (!found) {
        Diagnostics::line(typeName + QStringLiteral(".remove(deviceID:),设备") + deviceID + QStringLiteral("不存在。"));
        return;
    }
    closeAndUnregister(deviceID, found);
    bool wasMain = false;
    {
        std::lock_guard lock(mutex_);
        inputSyncDeviceIDs_.remove(deviceID);
        // Only noted here, because stopInputSync locks mutex_ itself. Losing the main device ends
        // the group, while losing another member just makes it smaller.
        wasMain = inputSyncMainDeviceID_ == deviceID;
    }
    if (wasMain)
        stopInputSync();
}

// Does nothing while a player entry exists, so streams have to be stopped first. An entry whose
// widget is already deleted still counts.
void CloudPhoneCommunicator::removeAllDevices()
{
    std::vector<std::shared_ptr<QJDevice>> devices;
    {
        std::lock_guard lock(mutex_);
        if (!realTimeDevicePlayerMap_.isEmpty())
            return;
        devices = devices_;
    }
    // Comes before the closing, so that held touches are lifted on devices that are still open and
    // registered.
    stopInputSync();
    for (const auto& device : devices)
        device->close();
    std::lock_guard lock(mutex_);
    devices_.clear();
    deviceMap_.clear();
}

} // namespace qel
