#pragma once

#include "VUDevodi/QJDevice.h"
#include "VUDevodi/QJDeviceDelegate.h"
#include "VUDevodi/QJDeviceRealPlayDelegate.h"
#include "VUDevodi/VUDevodi.h"
#include "VUDevodi/VUDevodiParamsObc.h"
#include "qel/Platform/Error.h"
#include "qel/Services/SentryService.h"
#include "qel/Services/SettingsManager.h"
#include "qel/Streaming/UserIdentityProviding.h"

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QJDeviceAudioPlayer;
class QJDeviceVideoView;
class QJImageObc;
class QJMediaParamsObc;
class QJSizeObc;

namespace qel {

class CloudPhoneEventDelegate;
class CommunicatorRef;
class CloudPhoneStreamDelegate;
class CloudPhoneEventProtocol;
class CloudPhonePlayerView;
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

    // Why the device was taken away from this client (the SDK's kick-out reason).
    enum class TerminatedReason {
        unknown = 0,
        duplicatedChannel = 1,
        invalidAuthorization = 2,
        restartingUnavailable = 3,
        occupied = 4
    };
    static TerminatedReason terminatedReason(long long code);

    // Which of the SDK's time-outs fired.
    enum class DeviceTimeoutReason { stream, inactivity };

    // The cloud phone's input-method state, read from the SDK's map.
    struct DeviceKeyboardState {
        bool imeActive = false;
        bool show = false;
        std::optional<QString> type;
        std::optional<QString> action;
        std::optional<QString> description;
        std::optional<bool> imeIsActive;
        std::optional<qint64> inputType;
        std::optional<qint64> imeOptions;

        DeviceKeyboardState() = default;
        explicit DeviceKeyboardState(const QVariantMap& imeStatus);
        bool operator==(const DeviceKeyboardState&) const = default;
    };

    enum class VideoQuality { p240 = 0, p360 = 1, p480 = 2, p540 = 3, p720 = 4, p1080 = 5 };
    static std::optional<VideoQuality> videoQuality(int rawValue);
    static int bitrateKbps(VideoQuality quality);

    // The input-method mode the device's switchIme selects.
    enum class DeviceKeyboardType { external = 0, buildIn = 1 };
    static QString label(DeviceKeyboardType type);

    // A function key of the device; the value is the SDK's key code.
    enum class DeviceTouchName {
        back = 1,
        home,
        overview,
        volumeDown,
        volumeUp,
        power,
        mute,
        keyboardUp,
        keyboardDown,
        keyboardLeft,
        keyboardRight,
        keyboardBackSpace,
        keyboardEnter,
        keyboardDelete
    };
    static QString label(DeviceTouchName name);
    enum class DeviceTouchEvent { downAndUp = 0, down = 1, up = 2 };

    // A shell command for the device.
    struct ADBCommand {
        enum class Kind {
            launchApp,
            custom,
            reboot,
            root,
            home,
            keyEventHome,
            keyEventBack,
            keyEventBrowser,
            launchDocumentApp
        };
        Kind kind = Kind::custom;
        QString packageName; // launchApp
        QString activity; // launchApp
        QString commandLine; // custom

        static ADBCommand launchApp(const QString& packageName, const QString& activity);
        static ADBCommand custom(const QString& commandLine);
        static ADBCommand of(Kind kind) { return ADBCommand { kind, {}, {}, {} }; }
        // The text the device's shell runs.
        QString shellText() const;
    };

    // Real-time play.
    enum class CodecFormat { H264 = 0, H265 = 1 };

    struct DeviceRealTimeOptions {
        QSizeF displaySize;
        VideoQuality videoQuality = VideoQuality::p720;
        CodecFormat codecFormat = CodecFormat::H265;
        int fps = 0;
        // Seconds; a time-out is handed to the SDK only when above 0.
        int streamTimeout = 15;
        int operationTimeout = 0;
        DeviceConnectType connectType = DeviceConnectType::udp;
        bool muted = true;

        QJMediaParamsObc makeMediaParams() const;
        QString description() const;
    };

    struct SnapshotOptions {
        enum class ImageFormat { jpeg = 0, webP = 1, png = 2 };
        static std::optional<ImageFormat> imageFormat(int rawValue);
        QSizeF size;
        int quality = 0;
        ImageFormat format = ImageFormat::jpeg;
        QString description() const;
    };

    struct SnapshotInfo {
        SnapshotOptions options;
        std::optional<QByteArray> data;
        int rotation = 0;
        int deviceOrientation = 0;
        explicit SnapshotInfo(const QJImageObc& image);
    };
    // On an SDK thread, or at once on the caller's thread for an unregistered key.
    using SnapshotCompletion = std::function<void(
        const std::optional<SnapshotInfo>& info, const QString& deviceID, const std::optional<Error>& error)>;

    // Truncated toward zero.
    static QJSizeObc makeSDKSize(const QSizeF& size);

    using Completion = std::function<void(bool)>;
    using ErrorCompletion = std::function<void(const std::optional<Error>&)>;
    using MapCompletion = std::function<void(const std::optional<QVariantMap>&, const std::optional<Error>&)>;
    using TextCompletion = std::function<void(const std::optional<QString>&, const std::optional<Error>&)>;
    using InputAction = std::function<void(QJDevice&)>;
    using AuthenticationFailureHandler = std::function<void(const QString& deviceID)>;

    static constexpr int playerViewTag = 101;

    // `settings` holds "sync-time", read at every synchronised replay.
    CloudPhoneCommunicator(SentryService& sentry, SettingsManager& settings);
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

    bool hasDevice(const QString& deviceID) const;
    // The registered device of the key (deviceMap), or none. Safe from any thread.
    std::shared_ptr<QJDevice> device(const QString& deviceID) const;
    // Whether a stream of the key has its player view (realTimeDevicePlayerMap).
    bool hasPlayer(const QString& deviceID) const;

    // Real-time play, main thread. The handlers are held until the stream stops.
    void startRealTimePlay(const QString& deviceID, const DeviceRealTimeOptions& options,
        std::shared_ptr<CloudPhoneEventProtocol> deviceEventHandler,
        std::shared_ptr<CloudPhoneStreamProtocol> streamEventHandler, QWidget* container);
    void stopRealTimePlay(const QString& deviceID);
    void captureSnapshot(const QString& deviceID, const SnapshotOptions& options, SnapshotCompletion completionHandler);
    void updateVideoViewRotation(double degrees, QWidget* container);
    void setPlayerRotation(double degrees, QWidget* container);
    void updateVideoViewOrientation(bool lanscape, QWidget* container);
    bool deviceCanStartPlay(const QString& deviceID) const;
    std::shared_ptr<QJDevice> getRealTimeDevice(const QString& deviceID) const;
    QStringList getAllRealTimeDeviceIDs() const;
    // Commands the stream window sends around a start.
    void setVideoQuality(VideoQuality quality, const QString& deviceID);
    void setKeyboard(DeviceKeyboardType kbType, const QString& deviceID);
    // The completion runs on an SDK thread, or at once for an unregistered key.
    void fetchDiskInfo(const QString& deviceID, MapCompletion completionHandler);
    // The player view of the key's running stream, or none.
    CloudPhonePlayerView* playerView(const QString& deviceID) const;

    // Device commands. Keyed forms: streaming-device commands need a running stream, the others
    // a registered device. Completions run on an SDK thread, at once on the caller's thread when
    // the device is not found, and on the main queue for fetchActivePackageName.
    void disableAudioStream(bool disabled, const QString& deviceID);
    void setLanguage(const QString& locale, const QString& deviceID);
    void shakeDevice(const QString& deviceID);
    void sendTouchEvent(DeviceTouchName name, DeviceTouchEvent event, const QString& deviceID);
    void sendText(const QString& text, const QString& deviceID);
    void copyTextToPasteboard(const QString& text, const QString& deviceID);
    void sendCommand(const ADBCommand& command, const QString& deviceID, ErrorCompletion completionHandler);
    void fetchActivePackageName(const QString& deviceID, TextCompletion completionHandler);
    void fetchLaunchableAppInfo(const QString& deviceID, TextCompletion completionHandler);
    void fetchUninstallableAppInfo(const QString& deviceID, TextCompletion completionHandler);
    void fetchCloudPhoneResourceInfo(const QString& deviceID, MapCompletion completionHandler);
    void transferFile(const QString& address, const QString& deviceID, ErrorCompletion completionHandler);
    void installFile(const QString& address, const QString& deviceID, ErrorCompletion completionHandler);
    // The same on the playing device (the first streaming one).
    void sendTouchEvent(DeviceTouchName name, DeviceTouchEvent event);
    void sendText(const QString& text);
    void copyTextToPasteboard(const QString& text);
    void setVideoQuality(VideoQuality quality);
    void setKeyboard(DeviceKeyboardType kbType);
    void disableAudioStream(bool disabled);
    void setLanguage(const QString& locale);
    void shakeDevice();
    void transferFile(const QString& address, ErrorCompletion completionHandler);
    void installFile(const QString& address, ErrorCompletion completionHandler);
    void sendCommand(const ADBCommand& command, ErrorCompletion completionHandler);

    // Domain "CloudPhoneCommunicator." + operation, code -1, {"msg": "设备不存在。"}.
    static Error makeDeviceError(const QString& operation);
    // The package of the first "package/activity" pair in dumpsys output.
    static std::optional<QString> extractPackageName(const QString& output);

    // Simulated touches, in the touch view's coordinates (y up), main thread.
    void simulateTap(const QString& deviceID, const QPointF& point);
    void simulateTouchDown(const QString& deviceID, const QPointF& point, int index);
    void simulateTouchMove(const QString& deviceID, const QPointF& point, int index);
    void simulateTouchUp(const QString& deviceID, const QPointF& point, int index);
    void cancelSimulatedTouches(const QString& deviceID);

    // Batch input synchronisation, main thread.
    void configureInputSync(const QString& mainDeviceID, const QStringList& deviceIDs);
    void setInputSyncEnabled(bool enabled);
    std::optional<bool> inputSyncStatus(const QString& deviceID) const;
    // Runs the action on the key's device and, when it leads a running group, on the other
    // members, at once or after the "sync-time" delay.
    void performInput(const QString& deviceID, const InputAction& action);
    std::optional<QString> inputSyncMainDeviceID() const;
    bool isInputSyncEnabled() const;
    void stopInputSync();

private:
    friend struct CloudPhoneCommunicatorTestAccess;
    friend class CloudPhoneEventDelegate;
    friend class CloudPhoneStreamDelegate;

    // What the adapters read on SDK threads, under the mutex.
    std::shared_ptr<CloudPhoneEventProtocol> deviceEventHandler(const QString& deviceID) const;
    std::shared_ptr<CloudPhoneStreamProtocol> streamEventHandler(const QString& deviceID) const;
    std::shared_ptr<QJDevice> realTimeDevice(const QString& deviceID) const;
    // fps and netFps of the key's player video view, when it has a player.
    std::optional<std::pair<int, int>> playerFrameRates(const QString& deviceID) const;
    // The first streaming device with its key, or none.
    std::optional<std::pair<QString, std::shared_ptr<QJDevice>>> playingDevice() const;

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
    void handleFirstVideoFrame(const std::optional<QString>& deviceID);
    // Clears the key's player entry (keeping the key) when it is still `player`.
    void forgetPlayer(const QString& deviceID, const CloudPhonePlayerView* player);
    // The player of the key for a simulated touch; prints the missing-player line otherwise.
    CloudPhonePlayerView* simulationTarget(const QString& deviceID, const char* operation) const;
    void replay(const QString& deviceID, int generation, const QStringList& members, const InputAction& action);

    SentryService& sentry_;
    SettingsManager& settings_;

    // Main thread only.
    AuthenticationFailureHandler authenticationFailureHandler_;
    std::shared_ptr<VUDevodi> client_;
    std::optional<ClientInitOptions> clientOptions_;
    std::shared_ptr<UserIdentityProviding> userIdentityProvider_;
    std::shared_ptr<QJDeviceAudioPlayer> audioPlayer_;
    std::shared_ptr<QJDeviceDelegate> eventDelegate_;
    std::shared_ptr<QJDeviceRealPlayDelegate> streamDelegate_;
    // The adapters' weak back-reference, cleared when the facade goes.
    std::shared_ptr<CommunicatorRef> ref_;

    std::mutex authenticationFailureLock_;
    bool isHandlingAuthenticationFailure_ = false;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<QJDevice>> devices_;
    QHash<QString, std::shared_ptr<QJDevice>> realTimeDevices_;
    QHash<QString, std::shared_ptr<QJDevice>> deviceMap_;
    QHash<QString, std::shared_ptr<QJDeviceParamsObc>> realTimeDeviceParamsMap_;
    QHash<QString, QPointer<CloudPhonePlayerView>> realTimeDevicePlayerMap_;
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
