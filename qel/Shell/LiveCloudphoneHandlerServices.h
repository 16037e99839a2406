/*
 * Routes the calls made on the handler's service interface to the streaming communicator, the
 * device registry and the window manager. It holds them by reference and owns none of them.
 * Results come back in two ways: capturePreview and sendShellLine take a completion, openWindow
 * and activateWindow answer by return value, and requestAdd does both.
 */
#pragma once

#include "qel/Shell/CloudphoneHandlerServices.h"

namespace qel {

// References and pointers need only these two names; CloudPhoneCommunicator has to be fully
// defined, because the signatures below use its nested types.
class DeviceResourceRegistry;
class WindowManager;

// The handler's collaborators as the application has them: the streaming facade, its add queue
// and the window registry.
class LiveCloudphoneHandlerServices : public CloudphoneHandlerServices {
public:
    // All three objects must outlive this one, since only references to them are kept.
    LiveCloudphoneHandlerServices(
        CloudPhoneCommunicator& communicator, DeviceResourceRegistry& registry, WindowManager& windowManager);
    static std::shared_ptr<LiveCloudphoneHandlerServices> shared();

    // The snapshot record as a line shows it: its options, the image's size, its rotations.
    static QString description(const CloudPhoneCommunicator::SnapshotInfo& info);

    void refreshUserToken() override;
    void removeDevice(const QString& deviceKey) override;
    void capturePreview(const QString& deviceKey, qint64 quality, PreviewCompletion completion) override;
    void sendShellLine(const QString& line, const QString& deviceKey, CommandCompletion completion) override;
    // The result may hold nothing, so a caller has to test it before using the ID.
    std::optional<QString> inputSyncMainDeviceID() const override;
    void configureInputSync(const QString& mainDeviceID, const QStringList& deviceIDs) override;
    void setInputSyncEnabled(bool enabled) override;
    void stopInputSync() override;
    void setDeviceEntry(const QString& deviceKey, const std::optional<CloudPhoneCommunicator::DeviceOptions>& options,
        const QString& uid, const QString& token) override;
    void requestOpen(qint64 deviceID, const QString& deviceName) override;
    bool requestAdd(qint64 deviceID, std::function<void(bool added)> completion) override;
    bool activateWindow(qint64 deviceID) override;
    AspectRatioWindowController* openWindow(qint64 deviceID, const QString& deviceName) override;
    // Both overloads are declared here: overriding one alone would hide the other from callers
    // that hold this type.
    void closeAllWindows() override;
    void closeAllWindows(qint64 exceptDeviceID) override;
    void closeWindows(const QList<qint64>& deviceIDs) override;
    void arrangeWindows(const QList<AspectRatioWindowController*>& controllers,
        const CloudPhoneWindowArrangement& arrangement) override;
    void refreshInputSyncToolbarItems() override;

private:
    CloudPhoneCommunicator& communicator_;
    DeviceResourceRegistry& registry_;
    WindowManager& windowManager_;
};

} // namespace qel
