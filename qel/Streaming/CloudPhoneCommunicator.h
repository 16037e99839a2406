#pragma once

#include "VUDevodi/QJDevice.h"
#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceRealPlayDelegate.h"
#include "VUDevodi/VUDevodi.h"
#include "VUDevodi/VUDevodiParamsObc.h"
#include "qel/Platform/Error.h"
#include "qel/Services/SentryService.h"
#include "qel/Streaming/UserIdentityProviding.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QJDeviceAudioPlayer;

namespace qel {

class CloudPhoneEventProtocol;
class CloudPhoneStreamProtocol;
class CloudPhoneTouchEventForwarder;

// The one door to the streaming SDK: owns its client, one SDK device per added cloud phone
// and, per running stream, its player view, handlers and touch forwarder. Devices are
// addressed by their device key, the decimal text of the phone's id.
//
// Callers use the main thread. SDK threads only read: paths that start there and change the
// registries (a fetched add, an authentication failure) hop to the main queue first. The
// registries below are guarded by `mutex_`, which is never held while the SDK, a handler or
// a completion runs.
class CloudPhoneCommunicator {
public:
    struct ClientInitOptions {
        enum class Area { domestic, international };
        std::optional<QString> appKey;
        Area area = Area::domestic;

        // The deployment's application key, domestic area.
        static ClientInitOptions deployed();
        VUDevodiParamsObc makeClientParams() const;
        // Without the application key.
        QString description() const;
    };

    enum class DeviceConnectType { udp = 0, tcp = 1 };

    // Host and port both present: a direct connection to a known address.
    struct DeviceOptions {
        std::optional<QString> hostStr;
        std::optional<int> port;
        DeviceConnectType connectType = DeviceConnectType::udp;
    };

    using Completion = std::function<void(bool)>;
    using AuthenticationFailureHandler = std::function<void(const QString& deviceID)>;

    static constexpr int playerViewTag = 101;

    explicit CloudPhoneCommunicator(SentryService& sentry);
    ~CloudPhoneCommunicator();
    CloudPhoneCommunicator(const CloudPhoneCommunicator&) = delete;
    CloudPhoneCommunicator& operator=(const CloudPhoneCommunicator&) = delete;
    static CloudPhoneCommunicator& shared();

    // Set-up and teardown.
    void setupWithLogPath(const QString& path);
    void config(const ClientInitOptions& clientOpts, std::shared_ptr<UserIdentityProviding> userIdentityProvider);
    // Called on the main queue with the device key once an authentication failure was handled.
    void setAuthenticationFailureHandler(AuthenticationFailureHandler handler);
    void destory();

    // The device registry. Completions run on the main thread, at once or later.
    void add(const QString& deviceID, const std::optional<DeviceOptions>& options, const std::optional<QString>& userID,
        const std::optional<QString>& userToken, Completion completionHandler = {});
    void update(const QString& deviceID, DeviceConnectType connectType, Completion completionHandler = {});
    void remove(const QString& deviceID);
    void removeAllDevices();
    void refreshUserToken();
    void revokeOtherUsersAccess(const QString& deviceID);
    // From the device-event adapter, on an SDK thread. True when the failure was accepted: the
    // device is removed on the main queue and its error must not reach its handlers.
    bool handleAuthenticationFailure(const QString& deviceID, const std::shared_ptr<QJDevice>& device);

    // The error of an operation on a device that is not registered: domain "CloudPhoneCommunicator."
    // and the operation's name, code -1, "设备不存在。" under "msg".
    static Error makeDeviceError(const QString& operation);

    bool hasDevice(const QString& deviceID) const;
    // The registered device of the key (deviceMap), or none. Safe from any thread.
    std::shared_ptr<QJDevice> device(const QString& deviceID) const;
    // Whether a stream of the key has its player view (realTimeDevicePlayerMap).
    bool hasPlayer(const QString& deviceID) const;

    // Real-time play.
    void stopRealTimePlay(const QString& deviceID);

    // Batch input synchronisation.
    std::optional<QString> inputSyncMainDeviceID() const;
    bool isInputSyncEnabled() const;
    void stopInputSync();

private:
    friend struct CloudPhoneCommunicatorTestAccess;

    std::shared_ptr<QJDevice> createDeviceWithInfo(const std::shared_ptr<QJDeviceParamsObc>& params);
    bool registerDevice(const std::shared_ptr<QJDeviceParamsObc>& params);
    bool finishDeviceParams(const std::shared_ptr<QJDeviceParamsObc>& params, DeviceConnectType connectType,
        const QString& userID, const QString& userToken);
    // Stops the key's stream, closes its device and drops it from the device list and map.
    void closeAndUnregister(const QString& deviceID, const std::shared_ptr<QJDevice>& device);
    std::optional<QString> makeDeviceToken(
        const QString& deviceID, const QString& userID, const QString& userToken, Error* error) const;
    bool usesJsonDeviceToken() const;
    // The token handed to the SDK for a device: JSON with an application key, else the user token.
    std::optional<QString> deviceToken(
        const QString& deviceID, const QString& userID, const QString& userToken, Error* error) const;
    void releaseSyncTouches();

    SentryService& sentry_;

    // Main thread only.
    AuthenticationFailureHandler authenticationFailureHandler_;
    std::shared_ptr<VUDevodi> client_;
    std::optional<ClientInitOptions> clientOptions_;
    std::shared_ptr<UserIdentityProviding> userIdentityProvider_;
    std::shared_ptr<QJDeviceAudioPlayer> audioPlayer_;
    std::shared_ptr<QJDeviceDelegate> eventDelegate_;
    std::shared_ptr<QJDeviceRealPlayDelegate> streamDelegate_;

    std::mutex authenticationFailureLock_;
    bool isHandlingAuthenticationFailure_ = false;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<QJDevice>> devices_;
    QHash<QString, std::shared_ptr<QJDevice>> realTimeDevices_;
    QHash<QString, std::shared_ptr<QJDevice>> deviceMap_;
    QHash<QString, std::shared_ptr<QJDeviceParamsObc>> realTimeDeviceParamsMap_;
    QHash<QString, QPointer<QWidget>> realTimeDevicePlayerMap_;
    QHash<QString, std::shared_ptr<CloudPhoneEventProtocol>> deviceEventHandlers_;
    QHash<QString, std::shared_ptr<CloudPhoneStreamProtocol>> streamEventHandlers_;
    std::optional<QString> inputSyncMainDeviceID_;
    QSet<QString> inputSyncDeviceIDs_;
    bool isInputSyncEnabled_ = false;
    int inputSyncGeneration_ = 0;
    QHash<QString, std::shared_ptr<CloudPhoneTouchEventForwarder>> touchEventForwarders_;

    // Work that hops to the main queue holds this weakly: the facade is destroyed on the main
    // thread, so a live token seen there means a live facade.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace qel
