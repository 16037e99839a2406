/*
 * Builds the token the streaming SDK gets for a device and carries a refused token through to its
 * renewal. A failure reported on an SDK thread is checked against the registry and sets one flag
 * shared by all devices; the removal and the handler call then follow on the main queue. While the
 * flag is set, further failures are turned away. refreshUserToken clears it after handing new
 * tokens to the registered devices, so a failure is followed by one round of handling, not one per
 * device.
 */
#include "qel/Streaming/CloudPhoneCommunicator.h"

#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/MainQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qel {

namespace {

const QString typeName = QStringLiteral("CloudPhoneCommunicator");

} // namespace

// Absent client options, an absent key and an empty key all select the plain user token.
bool CloudPhoneCommunicator::usesJsonDeviceToken() const
{
    return clientOptions_ && clientOptions_->appKey && !clientOptions_->appKey->isEmpty();
}

// Device "12", user "u" and token "t" give {"deviceId":"12","token":"t","uid":"u"}.
std::optional<QString> CloudPhoneCommunicator::makeDeviceToken(
    const QString& deviceID, const QString& userID, const QString& userToken, Error* error) const
{
    // Text that is not valid UTF-16 would not survive the trip through UTF-8 unchanged.
    for (const QString* text : { &deviceID, &userID, &userToken }) {
        if (!text->isValidUtf16()) {
            if (error)
                *error = Error(
                    QStringLiteral("JSONConversionError"), 0, QStringLiteral("无法将 JSON 数据转换为 UTF-8 字符串"));
            return std::nullopt;
        }
    }
    const QJsonObject token { { QStringLiteral("deviceId"), deviceID }, { QStringLiteral("token"), userToken },
        { QStringLiteral("uid"), userID } };
    return QString::fromUtf8(QJsonDocument(token).toJson(QJsonDocument::Compact));
}

std::optional<QString> CloudPhoneCommunicator::deviceToken(
    const QString& deviceID, const QString& userID, const QString& userToken, Error* error) const
{
    if (usesJsonDeviceToken())
        return makeDeviceToken(deviceID, userID, userToken, error);
    return userToken;
}

bool CloudPhoneCommunicator::handleAuthenticationFailure(
    const QString& deviceID, const std::shared_ptr<QJDevice>& failed)
{
    if (deviceID.isEmpty() || !failed)
        return false;
    std::unique_lock authenticationLock(authenticationFailureLock_);
    // Takes mutex_ while authenticationFailureLock_ is held, so no path may take the two in the
    // opposite order. Comparing pointers, not just keys, turns away a late failure from a device
    // already replaced under the same key.
    const bool registered = device(deviceID) == failed;
    if (isHandlingAuthenticationFailure_ || !registered) {
        authenticationLock.unlock();
        Diagnostics::line(typeName
            + QStringLiteral(".handleAuthenticationFailure(deviceID:from:),忽略重复或已失效的鉴权失败,设备:")
            + deviceID);
        return false;
    }
    // Set before the hop, so a second failure arriving before the main queue runs is already
    // refused.
    isHandlingAuthenticationFailure_ = true;
    authenticationLock.unlock();

    // The registries change on the main thread only.
    std::weak_ptr<const bool> alive = alive_;
    MainQueue::async([this, alive, deviceID, failed] {
        if (!alive.lock())
            return;
        // The device may have been replaced meanwhile; the new one stays.
        if (device(deviceID) == failed)
            remove(deviceID);
        // Reported also then: the page's new token is what clears the failure flag.
        if (authenticationFailureHandler_)
            authenticationFailureHandler_(deviceID);
    });
    return true;
}

void CloudPhoneCommunicator::refreshUserToken()
{
    Diagnostics::line(typeName + QStringLiteral(".refreshUserToken(),更新UserToken"));
    if (!userIdentityProvider_) {
        Diagnostics::line(typeName + QStringLiteral(".refreshUserToken(),userToken is null."));
        return;
    }
    const QString userToken = userIdentityProvider_->userToken();
    std::vector<std::shared_ptr<QJDevice>> devices;
    {
        // The copy lets the loops below call the SDK with mutex_ free, and its shared pointers
        // keep the devices alive meanwhile.
        std::lock_guard lock(mutex_);
        devices = devices_;
    }
    if (usesJsonDeviceToken()) {
        const QString userID = userIdentityProvider_->userID();
        for (const auto& device : devices) {
            const QString deviceID = device->config() ? device->config()->deviceID() : QString();
            Error error;
            const auto token = makeDeviceToken(deviceID, userID, userToken, &error);
            if (!token) {
                Diagnostics::line(typeName + QStringLiteral(".refreshUserToken(),deviceID:") + deviceID
                    + QStringLiteral(",token序列化失败:") + error.localizedDescription());
                // One device whose token can't be built keeps its old one and doesn't hold up the
                // rest.
                continue;
            }
            device->refreshToken(*token);
        }
    } else {
        for (const auto& device : devices)
            device->refreshToken(userToken);
    }
    // Cleared last: a failure reported while tokens are still being handed out counts as a repeat.
    // The early return without an identity provider leaves the flag as it was.
    std::lock_guard lock(authenticationFailureLock_);
    isHandlingAuthenticationFailure_ = false;
}

} // namespace qel
