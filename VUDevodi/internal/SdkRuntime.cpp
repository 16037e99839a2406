/*
 * Keeps the one registry of simulated devices and scripted behaviour that the rest of the SDK
 * asks. A device enters through adopt(); lookups then copy matching entries out under the mutex,
 * so callers work on them without holding it. The mutex is not recursive, so a method that calls
 * liveDevices() must not hold it already. Scripted failures and replies are looked up by device
 * id, then by operation name.
 */
#include "VUDevodi/internal/SdkRuntime.h"

#include "VUDevodi/internal/DeviceState.h"

SdkRuntime& SdkRuntime::instance()
{
    static SdkRuntime runtime;
    return runtime;
}

// Holds the device weakly but its record box strongly, so a test can still read the record after
// the device is destroyed. The id is copied for the same reason.
void SdkRuntime::adopt(const std::shared_ptr<QJDevice>& device)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(Known { device->config()->deviceID(), device, device->state().box });
}

// The order of adoption is kept, oldest first, which lets callers find the newest device by
// walking backwards.
std::vector<std::shared_ptr<QJDevice>> SdkRuntime::devices(const QString& deviceID) const
{
    std::vector<std::shared_ptr<QJDevice>> found;
    for (const auto& device : liveDevices()) {
        if (device->config()->deviceID() == deviceID)
            found.push_back(device);
    }
    return found;
}

std::vector<std::shared_ptr<QJDevice>> SdkRuntime::liveDevices() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<QJDevice>> live;
    for (const auto& known : devices_) {
        if (auto device = known.device.lock())
            live.push_back(device);
    }
    return live;
}

std::vector<std::shared_ptr<DeviceRecordBox>> SdkRuntime::records(const QString& deviceID) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<DeviceRecordBox>> found;
    for (const auto& known : devices_) {
        if (known.deviceID == deviceID)
            found.push_back(known.record);
    }
    return found;
}

void SdkRuntime::cleanup()
{
    // Works on a copied list of strong references, so the mutex is free while close() runs and a
    // device cannot vanish halfway.
    for (const auto& device : liveDevices())
        device->close();
    render_.stop();
    events_.stop();
}

// Forgets the devices without closing them: devices(), records() and cleanup() no longer reach
// those made earlier. Building fresh settings also reads the foreground-app environment variable
// again.
void SdkRuntime::resetSettings()
{
    std::lock_guard lock(mutex_);
    settings_ = Settings();
    devices_.clear();
}

namespace {

// Call with the mutex held, since the table belongs to the settings. Presence is tested apart from
// the value, so a stored invalid QVariant comes back as a filled optional, distinct from "nothing
// scripted".
template <typename T>
std::optional<T> scripted(
    const QHash<QString, QHash<QString, T>>& table, const QString& deviceID, const QString& operation)
{
    const auto perDevice = table.constFind(deviceID);
    if (perDevice == table.constEnd() || !perDevice->contains(operation))
        return std::nullopt;
    return perDevice->value(operation);
}

} // namespace

std::optional<QJError> SdkRuntime::failure(const QString& deviceID, const QString& operation)
{
    std::lock_guard lock(mutex_);
    return scripted(settings_.failures, deviceID, operation);
}

std::optional<QVariant> SdkRuntime::reply(const QString& deviceID, const QString& operation)
{
    std::lock_guard lock(mutex_);
    return scripted(settings_.replies, deviceID, operation);
}

int SdkRuntime::callbackDelayMs()
{
    std::lock_guard lock(mutex_);
    return settings_.callbackDelayMs;
}
