/*
 * Each SDK callback derives the device key, records the event and calls the stream handler found
 * under that key. The handler is looked up anew for every event, so a change of registration takes
 * effect with the next one, and an event without a handler ends after its records. Diagnostics
 * lines and breadcrumbs are written before the handler runs. Network statistics leave no
 * breadcrumb, since they take their own path through the communicator.
 */
#include "qel/Streaming/CloudPhoneStreamDelegate.h"

#include "VUDevodi/QJDevice.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Streaming/CloudPhoneCommunicator.h"
#include "qel/Streaming/CloudPhoneStreamProtocol.h"

namespace qel {

namespace {

using Level = SentryService::BreadcrumbLevel;
using delegate_support::describe;
using delegate_support::deviceKey;

const QString prefix = QStringLiteral("CloudPhoneCommunicator.streamDelegate.");
const QString category = QStringLiteral("cloud_phone.stream");
// Given to the handler as the code when the SDK reports an error without an error object.
constexpr int missingErrorCode = -999;

} // namespace

// The Sentry service is kept by reference and must outlive the delegate; the communicator
// reference is shared.
CloudPhoneStreamDelegate::CloudPhoneStreamDelegate(
    std::shared_ptr<CommunicatorRef> communicatorRef, SentryService& sentry)
    : communicatorRef_(std::move(communicatorRef))
    , sentry_(sentry)
{
}

// Copies the key's handler under the facade's lock and calls it outside, holding it strongly.
template <typename Call> void CloudPhoneStreamDelegate::forward(const QString& key, Call&& call)
{
    // Declared outside the if, whose end releases the lock, so the handler survives it and may
    // call the communicator without this thread still holding the lock.
    std::shared_ptr<CloudPhoneStreamProtocol> handler;
    if (auto communicator = communicatorRef_->lock())
        handler = communicator->streamEventHandler(key);
    if (handler)
        call(*handler);
}

void CloudPhoneStreamDelegate::breadcrumb(
    const QString& key, const QString& message, Level level, const QVariantMap& data)
{
    sentry_.addBreadcrumb(category, message, level, key, data);
}

void CloudPhoneStreamDelegate::onRealPlayReady(const std::shared_ptr<QJDevice>& device)
{
    const QString key = deviceKey(device);
    // An absent device counts as rotation 0, and the event is still recorded and forwarded.
    const int rotation = device ? int(device->rotation()) : 0;
    Diagnostics::line(prefix + QStringLiteral("onRealPlayReady,device:") + key);
    breadcrumb(key, QStringLiteral("sdk.onRealPlayReady"), Level::info, { { QStringLiteral("rotation"), rotation } });
    forward(key, [&](CloudPhoneStreamProtocol& handler) { handler.didStreamReady(key, rotation); });
}

// Ends in the same handler method as the inactivity timeout; only the reason tells the two apart.
void CloudPhoneStreamDelegate::onRealPlayStreamTimeout(const std::shared_ptr<QJDevice>& device)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onRealPlayStreamTimeout,device:") + key);
    breadcrumb(key, QStringLiteral("sdk.onRealPlayStreamTimeout"), Level::warning);
    forward(key, [&](CloudPhoneStreamProtocol& handler) {
        handler.didTimeout(key, CloudPhoneCommunicator::DeviceTimeoutReason::stream);
    });
}

void CloudPhoneStreamDelegate::onRealPlayNoOpTimeout(const std::shared_ptr<QJDevice>& device)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onRealPlayNoOpTimeout,device:") + key);
    breadcrumb(key, QStringLiteral("sdk.onRealPlayNoOpTimeout"), Level::warning);
    forward(key, [&](CloudPhoneStreamProtocol& handler) {
        handler.didTimeout(key, CloudPhoneCommunicator::DeviceTimeoutReason::inactivity);
    });
}

void CloudPhoneStreamDelegate::onRealPlayNetStat(
    const std::shared_ptr<QJDevice>& device, const std::optional<QVariantMap>& stat)
{
    const QString key = deviceKey(device);
    // Absent statistics become an empty map, which may still gain the player's rates below.
    QVariantMap info = stat.value_or(QVariantMap());
    // Logged before the device check and before the rates are replaced, so the line shows the
    // SDK's own figures even for an event that is then dropped.
    Diagnostics::line(prefix + QStringLiteral("onRealPlayNetStat,device:") + key + QStringLiteral(",stat:")
        + quotedInput(describe(info)));
    // Does the work of forward() by hand, so that the device check, the rates and the handler are
    // all read under one lock. The inner block ends that lock before the handler is called.
    std::shared_ptr<CloudPhoneStreamProtocol> handler;
    {
        auto communicator = communicatorRef_->lock();
        // Statistics of a device that no longer streams are dropped.
        if (!communicator || !communicator->realTimeDevice(key))
            return;
        // The player's own rates replace the SDK's.
        if (const auto rates = communicator->playerFrameRates(key)) {
            // Only these two entries change: an SDK fps of 30 with player rates of 28 and 25
            // becomes fps 28 and netFps 25. Without player rates the SDK's entries stay as they
            // came.
            info.insert(QStringLiteral("fps"), rates->first);
            info.insert(QStringLiteral("netFps"), rates->second);
        }
        handler = communicator->streamEventHandler(key);
    }
    if (handler)
        handler->didUpdateNetworkStatus(key, info);
}

void CloudPhoneStreamDelegate::onRealPlayError(
    const std::shared_ptr<QJDevice>& device, const std::optional<QJError>& error)
{
    const QString key = deviceKey(device);
    // The handler still learns of the failure, through the substitute code, but no log line or
    // breadcrumb is written.
    if (!error) {
        forward(key, [&](CloudPhoneStreamProtocol& handler) { handler.didEncounterError(key, missingErrorCode); });
        return;
    }
    Diagnostics::line(prefix + QStringLiteral("onRealPlayError,device:") + key + QStringLiteral(",error:")
        + QString::number(error->code));
    // The error domain is kept only in the breadcrumb; the handler receives the code alone,
    // narrowed to int.
    breadcrumb(key, QStringLiteral("sdk.onRealPlayError"), Level::error,
        { { QStringLiteral("error_code"), error->code }, { QStringLiteral("error_domain"), error->domain } });
    forward(key, [&](CloudPhoneStreamProtocol& handler) { handler.didEncounterError(key, int(error->code)); });
}

void CloudPhoneStreamDelegate::onRealPlayExceptionStatus(
    const std::shared_ptr<QJDevice>& device, long long status, const std::optional<QString>& msg)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onRealPlayExceptionStatus,device:") + key + QStringLiteral(", status:")
        + QString::number(status) + QStringLiteral(", msg:") + quotedInput(msg.value_or(QStringLiteral("none"))));
    // Status 0 is recorded as information, every other value as a warning. An absent message is
    // "none" in the log and an empty string here, while the handler gets the optional unchanged.
    breadcrumb(key, QStringLiteral("sdk.onRealPlayExceptionStatus"), status == 0 ? Level::info : Level::warning,
        { { QStringLiteral("status"), status }, { QStringLiteral("message"), msg.value_or(QString()) } });
    forward(key, [&](CloudPhoneStreamProtocol& handler) { handler.didUpdateConnection(key, int(status), msg); });
}

void CloudPhoneStreamDelegate::onRealPlayNetworkStuck(const std::shared_ptr<QJDevice>& device)
{
    const QString key = deviceKey(device);
    Diagnostics::line(prefix + QStringLiteral("onRealPlayNetworkStuck, device:") + key);
    breadcrumb(key, QStringLiteral("sdk.onRealPlayNetworkStuck"), Level::warning);
    forward(key, [&](CloudPhoneStreamProtocol& handler) { handler.StallDueToPoorNetwork(key); });
}

} // namespace qel
